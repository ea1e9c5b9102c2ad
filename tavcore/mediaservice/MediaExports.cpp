// The media service's entry points of libTavCore.so. Nothing is thrown across them.
#include "tavcore/TavCoreExport.h"
#include "tavcore/mediaservice/Application.h"
#include "tavcore/mediaservice/MediaLog.h"
#include "tavcore/mediaservice/ProtoWalker.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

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

asio::awaitable<void> invokeTask(std::shared_ptr<Service> service, media::RequestEnvelope envelope, Callback callback) {
  media::ResponseEnvelope answer;
  try {
    auto outcome = co_await service->invoke(std::move(envelope));
    if (auto* response = std::get_if<media::Response>(&outcome)) {
      *answer.mutable_response() = std::move(*response);
    } else {
      *answer.mutable_error() = media::makeResponse(std::get<media::client::Error>(outcome));
    }
  } catch (const std::exception& error) {
    answer.Clear();
    answer.mutable_error()->set_code(helper::common::SERVICE_INTERNAL_ERROR);
    answer.mutable_error()->set_description(error.what());
  }
  service.reset();
  co_await callback.deliver(answer);
}

}  // namespace

extern "C" {

TAV_EXPORT void ApplicationStart(const std::uint8_t* params, std::size_t length, const Callback* callback) noexcept {
  Callback target = copy(callback);
  if (!params) {
    target.call(media::application::encodeError({CallError::Boundary{{media::capi::Error::NullPointerParam{}}}}));
    return;
  }
  media::ApplicationStartParams decoded;
  std::unique_ptr<media::service::RuntimeOwner> runtime;
  try {
    if (auto fault = media::decode::decode(decoded, params, length)) {
      target.call(media::application::encodeError({CallError::Boundary{{media::capi::Error::DecodeError{*fault}}}}));
      return;
    }
    runtime = std::make_unique<media::service::RuntimeOwner>();
  } catch (const std::system_error& error) {
    target.call(media::application::encodeError({CallError::Boundary{{media::capi::Error::RuntimeError{error.what()}}}}));
    return;
  } catch (...) {
    target.call(media::application::encodeError(
        {CallError::Boundary{{media::capi::Error::Panic{failureText(std::current_exception())}}}}));
    return;
  }
  auto executor = runtime->runtime().executor();
  asio::co_spawn(executor, media::application::startTask(std::move(runtime), std::move(decoded), target),
                 asio::detached);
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
                                   const Callback* callback) noexcept {
  Callback target = copy(callback);
  if (!service) return answerInvoke(target, callError(media::capi::Error::NullPointerCallee{}));
  auto shared = static_cast<Service*>(service)->shared_from_this();
  if (!request) {
    return answerInvoke(target, {media::client::Error::Call{{media::capi::Error::NullPointerParam{}}}});
  }
  media::RequestEnvelope envelope;
  try {
    if (auto fault = media::decode::decode(envelope, request, length)) {
      return answerInvoke(target, {media::client::Error::Call{{media::capi::Error::DecodeError{*fault}}}});
    }
  } catch (...) {
    return answerInvoke(target, {media::client::Error::Call{
                                    {media::capi::Error::Panic{failureText(std::current_exception())}}}});
  }
  auto executor = shared->runtime().executor();
  asio::co_spawn(executor, invokeTask(std::move(shared), std::move(envelope), target), asio::detached);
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
