// The media service's entry points of libTavCore.so. Nothing is thrown across them; the two that may answer on
// the caller's thread let a host end that thread inside its callback.
#include "tavcore/TavCoreExport.h"
#include "tavcore/mediaservice/Application.h"
#include "tavcore/mediaservice/MediaLog.h"
#include "tavcore/mediaservice/ProtoWalker.h"
#include "application.pb.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cxxabi.h>

#include <cstdio>
#include <exception>

using media::application::Application;
using media::application::CallError;
using media::service::Callback;
using media::service::Service;
namespace asio = boost::asio;

namespace {

Callback copy(const Callback* pair) { return *pair; }

void answerInvoke(const Callback& callback, media::client::Error error) {
  media::ResponseEnvelope envelope;
  *envelope.mutable_error() = media::makeResponse(error);
  callback.call(envelope);
}

media::client::Error callError(media::capi::Error::NullPointerCallee) {
  return {media::client::Error::Call{{media::capi::Error::NullPointerCallee{}}}};
}

std::string failureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

// A host may end its own thread inside a callback answered at once (a finalising Python host does): that
// unwinding goes through; any other failure stays here.
template <class Body>
void answeringOnTheCallersThread(Body&& body) {
  try {
    body();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    std::fprintf(stderr, "Some weird stuff just happened: %s\n", failureText(std::current_exception()).c_str());
  }
}

}  // namespace

extern "C" {

TAV_EXPORT void ApplicationStart(const std::uint8_t* params, std::size_t length, const Callback* callback) {
  answeringOnTheCallersThread([&] {
    Callback target = copy(callback);
    if (!params) {
      target.call(media::application::encodeError({CallError::Boundary{{media::capi::Error::NullPointerParam{}}}}));
      return;
    }
    media::ApplicationStartParams decoded;
    std::unique_ptr<media::service::RuntimeOwner> runtime;
    // The host is answered outside the catch-alls.
    std::optional<media::capi::Error> failure;
    try {
      if (auto fault = media::decode::decode(decoded, params, length)) {
        failure = media::capi::Error{media::capi::Error::DecodeError{*fault}};
      } else {
        runtime = std::make_unique<media::service::RuntimeOwner>();
      }
    } catch (const std::system_error& error) {
      failure = media::capi::Error{media::capi::Error::RuntimeError{error.what()}};
    } catch (...) {
      failure = media::capi::Error{media::capi::Error::Panic{failureText(std::current_exception())}};
    }
    if (failure) {
      target.call(media::application::encodeError({CallError::Boundary{std::move(*failure)}}));
      return;
    }
    auto executor = runtime->runtime().executor();
    asio::co_spawn(executor, media::application::startTask(std::move(runtime), std::move(decoded), target),
                   asio::detached);
  });
}

TAV_EXPORT void* ApplicationGetMediaService(void* application) noexcept {
  if (!application) {
    std::fputs("Some weird stuff just happened: BH Call error: Null pointer object\n", stderr);
    return nullptr;
  }
  return static_cast<Application*>(application)->service_.get();
}

TAV_EXPORT void ApplicationShutdown(void* application, const Callback* callback) noexcept {
  auto* app = static_cast<Application*>(application);
  Callback target = copy(callback);
  // Held until the task is posted: the task's release can end the runtime, whose context this thread is
  // still signalling inside co_spawn.
  app->retain();
  asio::co_spawn(app->runtime().executor(), media::application::shutdownTask(app, target), asio::detached);
  app->release();
}

TAV_EXPORT void MediaServiceInvoke(void* service, const std::uint8_t* request, std::size_t length,
                                   const Callback* callback) {
  answeringOnTheCallersThread([&] {
    Callback target = copy(callback);
    if (!service) return answerInvoke(target, callError(media::capi::Error::NullPointerCallee{}));
    auto shared = static_cast<Service*>(service)->shared_from_this();
    if (!request) {
      return answerInvoke(target, {media::client::Error::Call{{media::capi::Error::NullPointerParam{}}}});
    }
    media::RequestEnvelope envelope;
    std::optional<media::capi::Error> failure;
    try {
      if (auto fault = media::decode::decode(envelope, request, length)) {
        failure = media::capi::Error{media::capi::Error::DecodeError{*fault}};
      }
    } catch (...) {
      failure = media::capi::Error{media::capi::Error::Panic{failureText(std::current_exception())}};
    }
    if (failure) return answerInvoke(target, {media::client::Error::Call{std::move(*failure)}});
    shared->invoke(std::move(envelope), target);
  });
}

TAV_EXPORT void* MediaServiceSubscribe(void* service, const Callback* callback) noexcept {
  if (!service) {
    MEDIA_LOG(Error, "media::capi::capi", "Can't subscribe!", {"err", "BH Call error: Null pointer object"});
    return nullptr;
  }
  try {
    auto shared = static_cast<Service*>(service)->shared_from_this();
    return new std::function<void()>(shared->subscribe(shared, copy(callback)));
  } catch (...) {
    MEDIA_LOG(Error, "media::capi::capi", "Can't subscribe!",
              {"err", "BH Call error: Panic occured outside of the boundaries: " + failureText(std::current_exception())});
    return nullptr;
  }
}

TAV_EXPORT bool MediaServiceUnsubscribe(void*, void* subscription) noexcept {
  if (!subscription) return false;
  auto* stop = static_cast<std::function<void()>*>(subscription);
  (*stop)();
  delete stop;
  return true;
}

}  // extern "C"
