// The PNG writer against libpng's own reader: every pixel and text comes back as written.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/png_file.h"
#include "support/png_read.h"
#include "support/temp_folder.h"

namespace {

PngTexts ReadTexts(const std::string& path) {
  PngTexts texts;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return texts;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    png_textp text = nullptr;
    const int count = png_get_text(png, info, &text, nullptr);
    for (int i = 0; i < count; ++i) texts.emplace_back(text[i].key, std::string(text[i].text, text[i].text_length));
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return texts;
}

// The image data's chunks joined and inflated by zlib itself, which checks the stream's
// own checksum (libpng's reader stops at the last row and never reads it); empty when a
// chunk's CRC or the stream is wrong.
std::vector<uint8_t> InflatedImageData(const std::string& path, size_t size) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::vector<uint8_t> bytes;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  std::vector<uint8_t> stream;
  const auto word = [&](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const size_t length = word(at);
    if (at + 12 + length > bytes.size()) return {};
    if (crc32(0L, bytes.data() + at + 4, static_cast<uInt>(length + 4)) != word(at + 8 + length)) return {};
    if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) {
      stream.insert(stream.end(), bytes.begin() + static_cast<long>(at + 8), bytes.begin() + static_cast<long>(at + 8 + length));
    }
    at += 12 + length;
  }
  std::vector<uint8_t> data(size + 1);
  uLongf length = static_cast<uLongf>(data.size());
  if (uncompress(data.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) return {};
  data.resize(length);
  return data;
}

}  // namespace

// Random bytes make every row filter's differences wrap; a width past 4096 pixels crosses
// the sizes where the writer's buffers and the deflate window change, and a picture of
// several MiB is compressed in several rounds, each by several threads.
TEST(PngFile, PixelsAndTextsComeBackAsWritten) {
  const Folder folder;
  const PngTexts texts = {{"mandelscope", "mandelscope -r -0.5"}, {"Comment", ""}};
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {7, 5}, {4099, 3}, {3, 70}, {1501, 1003}};
  std::mt19937 random(7);
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::string path = folder / "p.png";
    std::vector<uint8_t> rgb(static_cast<size_t>(size.width) * size.height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
      // Runs of equal bytes beside noise, so deflate finds matches as well as literals.
      rgb[i] = (i / 97) % 2 == 0 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i / 97);
    }
    PngFile png;
    ASSERT_TRUE(png.Open(path, size.width, size.height, texts)) << png.Error();
    for (int y = 0; y < size.height; ++y) ASSERT_TRUE(png.WriteRow(rgb.data() + static_cast<size_t>(y) * size.width * 3));
    ASSERT_TRUE(png.Finish()) << png.Error();

    const Picture read = ReadPng(path);
    ASSERT_EQ(read.width, size.width);
    ASSERT_EQ(read.height, size.height);
    ASSERT_EQ(read.words.size(), rgb.size() / 3);
    for (size_t i = 0; i < read.words.size(); ++i) {
      const uint32_t want = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
      ASSERT_EQ(read.words[i], want) << "pixel " << i;
    }
    EXPECT_EQ(ReadTexts(path), texts);
    EXPECT_EQ(InflatedImageData(path, rgb.size() + size.height).size(), rgb.size() + size.height);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"p.png"});
  }
}

// A failed write leaves neither the picture nor its temporary file.
TEST(PngFile, AFailedPictureLeavesNoFile) {
  const Folder folder;
  PngFile png;
  ASSERT_TRUE(png.Open(folder / "gone.png", 4, 2));
  const uint8_t row[12] = {};
  ASSERT_TRUE(png.WriteRow(row));
  // One row short: libpng refuses to end the picture.
  EXPECT_FALSE(png.Finish());
  EXPECT_NE(png.Error().find("cannot write"), std::string::npos) << png.Error();
  EXPECT_TRUE(folder.Names().empty());
}
