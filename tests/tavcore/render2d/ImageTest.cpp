// Still pictures: codecs against ImageMagick, EXIF orientation, media placement, the image cache.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <thread>

#include "LibraryTestSupport.h"
#include "RasterTestSupport.h"
#include "graphicsData.pb.h"
#include "support/ScratchDir.h"
#include "tavcore/support/LogRecorder.h"
#include "tavcore/render2d/images/BitmapImage.h"
#include "tavcore/render2d/images/Codecs.h"
#include "tavcore/render2d/raster/Surface.h"
#include "url.pb.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace image_test {

using namespace bh2d;
using raster::Rect;
using render2dtest::MakeLibrary;
using render2dtest::Psnr;
using render2dtest::ReadRgba;
using render2dtest::ToRgba;

class Fixtures : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tavtest::ScratchDir;
    const auto made = tavtest::RunCommand(std::string(TAV_SOURCE_DIR) + "/tests/tavcore/render2d/make_fixtures.sh '" +
                                          dir_->path().string() + "' 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::filesystem::path File(const std::string& name) { return *dir_ / name; }
  static std::string Read(const std::string& name) {
    std::ifstream in(File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static tavtest::ScratchDir* dir_;
};
tavtest::ScratchDir* Fixtures::dir_ = nullptr;

// Draws a picture the way the renderers do: matrix, clip to the crop, Draw.
std::unique_ptr<raster::Surface> Place(Image& image, const bh::data::Media_DrawingProperties& drawing, int w, int h) {
  auto surface = raster::Surface::Make(w, h);
  raster::Canvas& canvas = surface->getCanvas();
  canvas.clear({0, 0, 0, 1});
  image.DrawInFrame(canvas, Rect::MakeWH(float(w), float(h)), drawing);
  return surface;
}

using ImageFiles = Fixtures;

// A PNG's eXIf chunk turns it as the same EXIF data turns the JPEG: both against the JPEG's picture.
TEST_F(ImageFiles, ExifOrientationsFitAndFillAsImageMagickShowsThem) {
  auto library = MakeLibrary();
  for (int o = 1; o <= 8; ++o)
    for (const char* extension : {".jpg", ".png"}) {
      const std::string name = "orient" + std::to_string(o) + ".jpg";
      auto image = Image::Load(File("orient" + std::to_string(o) + extension), library.get());
      ASSERT_TRUE(image) << name;
      EXPECT_EQ(static_cast<BitmapImage&>(*image).GetOrientation(), o);
      for (bool fill : {false, true}) {
        SCOPED_TRACE(testing::Message() << "orientation " << o << extension << (fill ? " fill" : " fit"));
        bh::data::Media_DrawingProperties drawing;
        drawing.set_scale_behavior(fill ? bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_FILL
                                        : bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_FIT);
        auto surface = Place(*image, drawing, 200, 100);
        const auto reference = ReadRgba(File(name), 200, 100,
                                        std::string("-auto-orient -resize 200x100") + (fill ? "^" : "") +
                                            " -background black -gravity center -extent 200x100");
        EXPECT_GE(Psnr(ToRgba(surface->pixels()), reference, 200, 100, 0x7), 30.0);
      }
    }
}

TEST_F(ImageFiles, EveryCodecDecodesWhatImageMagickWrote) {
  const auto reference = ReadRgba(File("picture.png"), 40, 30);
  for (const char* name : {"picture.png", "picture.webp", "picture.gif", "picture.bmp"}) {
    SCOPED_TRACE(name);
    auto decoded = DecodeImage(Read(name));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width(), 40);
    // GIF keeps 256 colours of the picture.
    EXPECT_GE(Psnr(ToRgba(decoded->pixels()), reference, 40, 30), std::string(name) == "picture.gif" ? 25.0 : 40.0);
  }
  auto heic = DecodeHeif(Read("picture.heic"));
  ASSERT_TRUE(heic);
  EXPECT_GE(Psnr(ToRgba(heic->pixels()), ReadRgba(File("picture.heic"), 64, 48), 64, 48, 0x7), 30.0);
  EXPECT_FALSE(DecodeImage("not a picture"));
}

// An animated WebP is its first frame, as ImageMagick shows that frame, in the cache as in the codec;
// cut short, it is refused with the animation's reason.
TEST_F(ImageFiles, AnAnimatedWebPIsItsFirstFrame) {
  const auto reference = ReadRgba(File("animated.webp[0]"), 40, 30);
  auto decoded = DecodeImage(Read("animated.webp"));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width(), 40);
  ASSERT_EQ(decoded->height(), 30);
  EXPECT_GE(Psnr(ToRgba(decoded->pixels()), reference, 40, 30), 40.0);
  EXPECT_GE(Psnr(ToRgba(decoded->pixels()), ReadRgba(File("picture.png"), 40, 30), 40, 30), 40.0);
  auto library = MakeLibrary();
  auto image = Image::Load(File("animated.webp"), library.get());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetBounds(), Rect::MakeWH(40, 30));
  std::string why;
  const std::string bytes = Read("animated.webp");
  EXPECT_FALSE(DecodeImage(bytes.substr(0, 200), &why));
  EXPECT_EQ(why.rfind("WebP: ", 0), 0u) << why;
  EXPECT_NE(why.find("animation"), std::string::npos) << why;
}

// An animation whose first frame is a half-transparent tile at an offset of a larger canvas: the
// canvas around it is transparent and the tile where libwebp's animation decoder (through Pillow)
// puts it; the second frame, which covers the canvas, is not what is shown.
TEST(AnimatedWebP, AnOffsetFirstFrameLiesOnATransparentCanvas) {
  tavtest::ScratchDir dir;
  const std::string d = dir.path().string();
  tavtest::RunChecked("cd '" + d +
                      "' && ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=16x12 -vf "
                      "format=rgba,colorchannelmixer=aa=0.5 -frames:v 1 tile.png && "
                      "ffmpeg -v error -y -nostdin -f lavfi -i color=red:s=48x40 -frames:v 1 full.png && "
                      "cwebp -quiet -lossless -exact tile.png -o tile.webp && cwebp -quiet -lossless full.png -o full.webp && "
                      "webpmux -frame tile.webp +100+10+8 -frame full.webp +100+0+0 -loop 0 -o anim.webp >/dev/null && "
                      "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('anim.webp'); im.seek(0); "
                      "open('first.rgba', 'wb').write(im.convert('RGBA').tobytes())\"");
  std::ifstream in(dir / "first.rgba", std::ios::binary);
  const std::vector<uint8_t> reference{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(reference.size(), size_t{48} * 40 * 4);
  std::ifstream file(dir / "anim.webp", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const auto decoded = DecodeImage(bytes);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width(), 48);
  ASSERT_EQ(decoded->height(), 40);
  const auto ours = ToRgba(decoded->pixels());
  EXPECT_GE(Psnr(ours, reference, 48, 40), 45.0);
  EXPECT_EQ(decoded->pixels().At(0, 0), raster::Pixel{}) << "the canvas outside the first frame";
  EXPECT_EQ(decoded->pixels().At(47, 39), raster::Pixel{});
  EXPECT_EQ(decoded->pixels().At(10, 8).a, reference[(8 * 48 + 10) * 4 + 3]) << "the tile's corner";
}

// A PNG whose header claims the given size, with a valid checksum and a tiny body.
std::string PngClaiming(uint32_t width, uint32_t height) {
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return be32(uint32_t(data.size())) + body +
           be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  };
  const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
         chunk("IEND", "");
}

// A BMP of `width` x `height`, 8-bit run-length coded, whose data ends at once: a small file whose
// loader builds the whole picture it claims (of its first colour) unless it is told otherwise.
std::string BmpClaiming(uint32_t width, uint32_t height) {
  auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
    return out;
  };
  const std::string palette = le(0x00C86432, 4) + le(0, 4);
  const std::string data("\x00\x01", 2);  // end of the picture
  const uint32_t offset = 14 + 40 + uint32_t(palette.size());
  return "BM" + le(offset + uint32_t(data.size()), 4) + le(0, 4) + le(offset, 4) + le(40, 4) + le(width, 4) +
         le(height, 4) + le(1, 2) + le(8, 2) + le(1, 4) + le(uint32_t(data.size()), 4) + le(2835, 4) +
         le(2835, 4) + le(2, 4) + le(0, 4) + palette + data;
}

TEST_F(ImageFiles, OversizedAndTruncatedFilesFailCleanly) {
  auto library = MakeLibrary();
  tavtest::ScratchDir dir;
  const auto huge = dir.Write("huge.png", PngClaiming(100000, 100000));
  EXPECT_FALSE(Image::Load(huge, library.get()));
  EXPECT_FALSE(DecodeImage(PngClaiming(100000, 100000)));
  // A BMP past the pixel bound is shrunk to one pixel as it loads; that pixel is no picture. The
  // small one shows the loader takes the file.
  struct Claim {
    uint32_t width, height;
    bool drawn;
  };
  for (const Claim& claim : {Claim{64, 64, true}, Claim{16384, 16385, false}, Claim{17000, 17000, false}}) {
    SCOPED_TRACE(std::to_string(claim.width) + "x" + std::to_string(claim.height));
    // A name each: the picture table keeps what it loaded by path.
    const auto bmp =
        dir.Write("claim-" + std::to_string(claim.width) + "x" + std::to_string(claim.height) + ".bmp",
                  BmpClaiming(claim.width, claim.height));
    EXPECT_EQ(bool(Image::Load(bmp, library.get())), claim.drawn);
    const auto decoded = DecodeImage(BmpClaiming(claim.width, claim.height));
    EXPECT_EQ(bool(decoded), claim.drawn);
    if (decoded) {
      EXPECT_EQ(decoded->width(), int(claim.width));
    }
  }
  for (const char* name : {"picture.png", "base.jpg", "picture.heic", "picture.webp", "animated.webp", "picture.gif"}) {
    SCOPED_TRACE(name);
    const std::string bytes = Read(name);
    const auto cut = dir.Write(std::string("cut-") + name, bytes.substr(0, bytes.size() / 2));
    // Either refused at load or drawing nothing; never a read past the bytes.
    if (auto image = Image::Load(cut, library.get())) {
      auto surface = raster::Surface::Make(8, 8);
      image->Draw(surface->getCanvas());
    }
    EXPECT_FALSE(DecodeImage(bytes.substr(0, 40)));
  }
}

// Rows [0, rows) of two RGBA pictures of the given width, as one PSNR; the colour of a pixel that
// is transparent in both does not count.
double TopPsnr(std::vector<uint8_t> a, std::vector<uint8_t> b, int width, int rows) {
  a.resize(size_t(width) * rows * 4), b.resize(a.size());
  for (size_t i = 0; i < a.size(); i += 4)
    if (a[i + 3] == 0 && b[i + 3] == 0) std::fill_n(&a[i], 3, 0), std::fill_n(&b[i], 3, 0);
  return Psnr(a, b, width, rows);
}

// Files other programs write, broken or unusual: each is drawn as ImageMagick shows it (wholly, or
// its decodable top rows with a warning naming the decoder's complaint) or refused with the reason.
TEST_F(ImageFiles, UnusualAndBrokenFilesAreDrawnOrRefusedWithTheReason) {
  tavtest::ScratchDir dir;
  const auto make = [&](const std::string& name, const std::string& command) {
    const auto made = tavtest::RunCommand("cd '" + dir.path().string() + "' && " + command + " 2>&1");
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return dir / name;
  };
  // The first `part` of the file, or its first -part bytes.
  const auto cut = [&](const std::filesystem::path& from, const std::string& name, double part) {
    std::ifstream in(from, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return dir.Write(name, bytes.substr(0, part < 0 ? size_t(-part) : size_t(double(bytes.size()) * part)));
  };
  make("src.png", "convert -size 64x48 plasma:fractal -seed 5 -quality 100 src.png");
  make("photo.jpg", "convert src.png -quality 92 photo.jpg");
  // The first IDAT's checksum broken.
  const auto badCrc = make("crc.png", "cp src.png crc.png && python3 -c \"d=bytearray(open('crc.png','rb').read());"
                                      "i=d.find(b'IDAT'); n=int.from_bytes(d[i-4:i],'big'); d[i+4+n]^=0xFF;"
                                      "open('crc.png','wb').write(d)\"");
  struct Case {
    std::filesystem::path file;
    std::filesystem::path reference;  // what ImageMagick shows of the whole picture
    int width, height;
    int rowsCompared;  // rows of a file cut short that must match; 0 when it must be refused
    std::string warning;
  };
  const std::vector<Case> cases = {
      {make("cmyk.jpg", "convert src.png -colorspace cmyk -quality 95 cmyk.jpg"), dir / "cmyk.jpg", 64, 48, 48, ""},
      {make("grey16.png", "convert -size 64x48 xc:'rgb(128,128,128)' PNG48:grey16.png"), dir / "grey16.png", 64, 48,
       48, ""},
      {make("ramp16.png", "convert -size 64x48 gradient:'rgb(0,20,200)-rgb(255,240,10)' -depth 16 PNG48:ramp16.png"),
       dir / "ramp16.png", 64, 48, 48, ""},
      {make("palette.png", "convert src.png -colors 16 -alpha set -channel A -fx 'i<32?0:1' +channel PNG8:palette.png"),
       dir / "palette.png", 64, 48, 48, ""},
      {make("grey.png", "convert src.png -colorspace gray -depth 4 grey.png"), dir / "grey.png", 64, 48, 48, ""},
      {make("plain.tga", "ffmpeg -v error -nostdin -i src.png -rle 0 plain.tga"), dir / "src.png", 64, 48, 48, ""},
      {make("rle.tga", "ffmpeg -v error -nostdin -i palette.png -pix_fmt bgra -rle 1 rle.tga"), dir / "palette.png",
       64, 48, 48, ""},
      // One pixel of its own, as the loader's refusal of an oversized picture shrinks it to.
      {make("one.bmp", "convert -size 1x1 xc:'rgb(200,100,50)' one.bmp"), dir / "one.bmp", 1, 1, 1, ""},
      {make("one.tga", "convert -size 1x1 xc:'rgb(20,140,250)' one.tga"), dir / "one.tga", 1, 1, 1, ""},
      {make("two.bmp", "convert -size 1x2 xc:'rgb(200,100,50)' two.bmp"), dir / "two.bmp", 1, 2, 2, ""},
      {badCrc, dir / "src.png", 64, 48, 48, "PNG: IDAT: CRC error"},
      {cut(dir / "src.png", "cut.png", 0.5), dir / "src.png", 64, 48, 8, "PNG: "},
      {cut(dir / "photo.jpg", "cut.jpg", 0.6), dir / "photo.jpg", 64, 48, 8, "JPEG: "},
      {cut(dir / "src.png", "header.png", -60), {}, 0, 0, 0, "PNG: "},
      {dir.Write("stub.jpg", std::string("\xff\xd8\xff\xe0", 4)), {}, 0, 0, 0, "JPEG: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    tav::test::LogRecorder log;
    auto library = MakeLibrary();
    auto image = Image::Load(c.file, library.get());
    if (c.rowsCompared == 0) {
      EXPECT_FALSE(image);
      EXPECT_TRUE(log.Contains("cannot be drawn: " + c.warning)) << testing::PrintToString(log.Lines());
      continue;
    }
    ASSERT_TRUE(image);
    auto decoded = static_cast<BitmapImage&>(*image).Decoded();
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width(), c.width);
    ASSERT_EQ(decoded->height(), c.height);
    const auto reference = ReadRgba(c.reference, c.width, c.height);
    EXPECT_GE(TopPsnr(ToRgba(decoded->pixels()), reference, c.width, c.rowsCompared), 45.0);
    if (c.warning.empty()) {
      EXPECT_TRUE(log.Lines().empty()) << testing::PrintToString(log.Lines());
    } else {
      EXPECT_TRUE(log.Contains("drawn as far as it decodes: " + c.warning)) << testing::PrintToString(log.Lines());
    }
  }
}

TEST_F(ImageFiles, CacheKeepsSixteenByLastUseAndDecodesANewFileOnce) {
  auto library = MakeLibrary();
  tavtest::ScratchDir dir;
  const std::string png = Read("picture.png");
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 17; ++i) paths.push_back(dir.Write("p" + std::to_string(i) + ".png", png));
  std::vector<std::shared_ptr<Image>> first;
  for (int i = 0; i < 16; ++i) first.push_back(Image::Load(paths[i], library.get()));
  auto& cache = library->Context<Image::Cache>();
  EXPECT_EQ(cache.size(), 16u);
  EXPECT_EQ(Image::Load(paths[0], library.get()), first[0]);  // a hit keeps p0 young
  Image::Load(paths[16], library.get());
  EXPECT_EQ(cache.size(), 16u);
  EXPECT_EQ(Image::Load(paths[0], library.get()), first[0]);
  EXPECT_NE(Image::Load(paths[1], library.get()), first[1]);  // p1 was the oldest

  // Letter case makes another file; PDF is never a picture here.
  const auto upper = dir.Write("CASE.png", png);
  dir.Write("case.png", png);
  EXPECT_NE(Image::Load(upper, library.get()), Image::Load(dir / "case.png", library.get()));
  EXPECT_FALSE(Image::Load(dir.Write("doc.pdf", png), library.get()));

  const auto shared = dir.Write("shared.png", png);
  std::shared_ptr<Image> a, b;
  std::thread one([&] { a = Image::Load(shared, library.get()); });
  std::thread two([&] { b = Image::Load(shared, library.get()); });
  one.join();
  two.join();
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
}

TEST_F(ImageFiles, DecodedPixelsStayUnderTheBudget) {
  auto library = MakeLibrary();
  auto& cache = library->Context<Image::Cache>();
  const size_t one = size_t(40) * 4 * 30;
  cache.SetByteBudget(one * 2);
  tavtest::ScratchDir dir;
  const std::string png = Read("picture.png");
  std::vector<std::shared_ptr<Image>> images;
  for (int i = 0; i < 3; ++i) {
    images.push_back(Image::Load(dir.Write("b" + std::to_string(i) + ".png", png), library.get()));
    auto surface = raster::Surface::Make(4, 4);
    images.back()->Draw(surface->getCanvas());
  }
  EXPECT_EQ(images[0]->DecodedBytes(), 0u);  // drawn longest ago
  EXPECT_EQ(images[2]->DecodedBytes(), one);
  auto surface = raster::Surface::Make(40, 30);
  images[0]->Draw(surface->getCanvas());  // decodes again
  EXPECT_EQ(images[0]->DecodedBytes(), one);
}

TEST_F(ImageFiles, LoadForMediaResolvesTheUrlAndTellsEffects) {
  const auto picture = File("picture.png");
  auto library = MakeLibrary(kRenderEngineSoftware, [picture](const bh::data::URL& url, std::string* path) {
    if (url.relative_path() != "pic") return false;
    *path = picture.string();
    return true;
  });
  bh::data::Media media;
  media.mutable_image()->mutable_file()->mutable_local_url()->set_relative_path("pic");
  MediaImage loaded = Image::LoadForMedia(media, library.get());
  ASSERT_TRUE(loaded.image);
  EXPECT_FALSE(loaded.has_effects);
  media.mutable_image()->mutable_drawing()->mutable_selected_effect_preset_uuid()->set_string("X");
  EXPECT_TRUE(Image::LoadForMedia(media, library.get()).has_effects);
  bh::data::Media plain;
  plain.mutable_url()->set_absolute_string(picture.string());
  EXPECT_TRUE(Image::LoadForMedia(plain, library.get()).image);
  EXPECT_TRUE(Image::LoadForMedia(plain, library.get()).has_effects);
}

TEST(MediaPlacement, Cases) {
  using D = bh::data::Media_DrawingProperties;
  struct Case {
    const char* name;
    std::function<void(D&)> set;
    Rect frame;
    float w, h;
    int orientation;
    raster::Point from, to;
    Rect source;
  };
  const Case cases[] = {
      {"fit", [](D&) {}, {0, 0, 200, 200}, 100, 50, 0, {100, 50}, {200, 150}, {0, 0, 100, 50}},
      {"fill", [](D& d) { d.set_scale_behavior(bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_FILL); },
       {0, 0, 200, 200}, 100, 50, 0, {0, 0}, {-100, 0}, {0, 0, 100, 50}},
      {"blurred fit fills", [](D& d) { d.set_is_blurred(true); }, {0, 0, 200, 200}, 100, 50, 0, {0, 0}, {-100, 0},
       {0, 0, 100, 50}},
      {"stretch", [](D& d) { d.set_scale_behavior(bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_STRETCH); },
       {10, 10, 30, 50}, 100, 50, 0, {100, 50}, {30, 50}, {0, 0, 100, 50}},
      {"top left flipped h sits right", [](D& d) {
         d.set_scale_alignment(bh::data::Media_ScaleAlignment_SCALE_ALIGNMENT_TOP_LEFT);
         d.set_flipped_horizontally(true);
       }, {0, 0, 200, 100}, 100, 100, 0, {0, 0}, {200, 0}, {0, 0, 100, 100}},
      {"top flipped v sits at the bottom", [](D& d) {
         d.set_scale_alignment(bh::data::Media_ScaleAlignment_SCALE_ALIGNMENT_TOP_CENTER);
         d.set_flipped_vertically(true);
       }, {0, 0, 100, 200}, 100, 100, 0, {0, 0}, {0, 200}, {0, 0, 100, 100}},
      {"crop under native 90", [](D& d) {
         d.set_crop_enable(true);
         d.mutable_crop_insets()->set_left(10);
         d.set_native_rotation(bh::data::Media_DrawingProperties_NativeRotationType_NATIVE_ROTATION_TYPE_ROTATE_90);
       }, {0, 0, 40, 100}, 100, 50, 0, {0, 0}, {40, 0}, {0, 0, 100, 40}},
      {"crop under flip h", [](D& d) {
         d.set_crop_enable(true);
         d.mutable_crop_insets()->set_left(10);
         d.set_flipped_horizontally(true);
       }, {0, 0, 90, 50}, 100, 50, 0, {0, 0}, {90, 0}, {0, 0, 90, 50}},
      {"empty crop", [](D& d) {
         d.set_crop_enable(true);
         d.mutable_crop_insets()->set_left(60);
         d.mutable_crop_insets()->set_right(40);
       }, {0, 0, 100, 100}, 100, 50, 0, {7, 9}, {7, 9}, {60, 0, 60, 50}},
      {"native 45 does nothing", [](D& d) { d.set_native_rotation(static_cast<bh::data::Media_DrawingProperties_NativeRotationType>(45)); },
       {0, 0, 100, 50}, 100, 50, 0, {100, 50}, {100, 50}, {0, 0, 100, 50}},
      {"custom bounds and rotation", [](D& d) {
         d.set_scale_behavior(bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_CUSTOM);
         auto* b = d.mutable_custom_image_bounds();
         b->mutable_origin()->set_x(10), b->mutable_origin()->set_y(20);
         b->mutable_size()->set_width(50), b->mutable_size()->set_height(40);
         d.set_custom_image_rotation(90);
       }, {0, 0, 300, 300}, 100, 50, 0, {0, 0}, {15, 65}, {0, 0, 100, 50}},
      {"custom rotation ignored when fitting", [](D& d) { d.set_custom_image_rotation(90); }, {0, 0, 100, 50}, 100,
       50, 0, {0, 0}, {0, 0}, {0, 0, 100, 50}},
      {"exif 6 turns a quarter clockwise", [](D&) {}, {0, 0, 50, 100}, 100, 50, OrientationCode(6), {0, 0}, {50, 0},
       {0, 0, 100, 50}},
      {"exif 8 turns a quarter anticlockwise", [](D&) {}, {0, 0, 50, 100}, 100, 50, OrientationCode(8), {0, 0},
       {0, 100}, {0, 0, 100, 50}},
      {"exif 5 transposes", [](D&) {}, {0, 0, 50, 100}, 100, 50, OrientationCode(5), {100, 0}, {0, 100},
       {0, 0, 100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D drawing;
    c.set(drawing);
    const MediaPlacement p = MakeMediaMatrix(c.frame, c.w, c.h, drawing, c.orientation);
    const raster::Point got = p.matrix.mapPoint(c.from);
    EXPECT_NEAR(got.x, c.to.x, 1e-3);
    EXPECT_NEAR(got.y, c.to.y, 1e-3);
    EXPECT_EQ(p.source_rect, c.source);
  }
  EXPECT_EQ(OrientationCode(0), 0);
  EXPECT_EQ(OrientationCode(9), 0);
  EXPECT_EQ(OrientationCode(3), 2);
}

TEST(BitmapImageClip, SubsetIsWidenedAndTheMatrixMoved) {
  auto library = MakeLibrary();
  tavtest::ScratchDir dir;
  auto surface = raster::Surface::Make(20, 20);
  raster::WritePng(surface->pixels(), dir / "clear.png");
  auto image = Image::Load(dir / "clear.png", library.get());
  ASSERT_TRUE(image);
  raster::Matrix matrix;
  const Rect clip{0.5f, 0.5f, 10.2f, 10.2f};
  auto subset = image->MakeImage(nullptr, &matrix, &clip);
  ASSERT_TRUE(subset);
  EXPECT_EQ(subset->width(), 11);
  EXPECT_EQ(matrix, raster::Matrix::Translate(0.5f, 0.5f));
  EXPECT_EQ(image->GetBounds(), Rect::MakeWH(20, 20));
}

TEST_F(ImageFiles, Render2dToolPlacesAPicture) {
  tavtest::ScratchDir dir;
  const std::string tool = std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";
  const auto run = tavtest::RunCommand(tool + " image '" + File("orient6.jpg").string() +
                                       "' --frame 200x100 --drawing '{\"scaleBehavior\":\"SCALE_BEHAVIOR_FILL\"}' -o '" +
                                       (dir / "out.png").string() + "' 2>&1");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const auto reference = ReadRgba(File("orient6.jpg"), 200, 100,
                                  "-auto-orient -resize 200x100^ -gravity center -extent 200x100");
  EXPECT_GE(Psnr(ReadRgba(dir / "out.png", 200, 100), reference, 200, 100, 0x7), 30.0);
  EXPECT_EQ(tavtest::RunCommand(tool + " image missing.png --frame 2x2 -o x.png 2>/dev/null").exit_code, 1);
  EXPECT_EQ(tavtest::RunCommand(tool + " image a.png --frame 2 -o x.png 2>/dev/null").exit_code, 2);
}

}  // namespace image_test
