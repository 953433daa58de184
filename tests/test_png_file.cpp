// The PNG writer against libpng's own reader: every pixel and text comes back as written.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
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
// the sizes where the writer's buffers and the deflate window change. Batches of many
// rows are deflated in pieces on several threads and joined: one batch alone, batches of
// one row between them, so the stream carries on across both kinds, and a picture of
// several MiB in batches of a few hundred rows.
TEST(PngFile, PixelsAndTextsComeBackAsWritten) {
  const Folder folder;
  const PngTexts texts = {{"mandelscope", "mandelscope -r -0.5"}, {"Comment", ""}};
  const struct {
    int width, height;
    std::vector<int> batches;  // rows per WriteRows, the last repeated to the end
  } cases[] = {{1, 1, {1}},   {7, 5, {1}},      {4099, 3, {1}},              {3, 70, {1}},
               {3, 70, {70}}, {4099, 70, {70}}, {4099, 70, {1, 45, 1, 23}}, {1501, 1003, {1, 300}}};
  std::mt19937 random(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in batches from " +
                 std::to_string(c.batches.size() > 1 ? c.batches[1] : c.batches[0]));
    const std::string path = folder / "p.png";
    const size_t rowBytes = static_cast<size_t>(c.width) * 3;
    std::vector<uint8_t> rgb(rowBytes * c.height);
    for (size_t i = 0; i < rgb.size(); ++i) {
      // Runs of equal bytes beside noise, so deflate finds matches as well as literals.
      rgb[i] = (i / 97) % 2 == 0 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i / 97);
    }
    PngFile png;
    ASSERT_TRUE(png.Open(path, c.width, c.height, texts)) << png.Error();
    for (int y = 0, batch = 0; y < c.height; ++batch) {
      const int rows = std::min(c.batches[std::min<size_t>(batch, c.batches.size() - 1)], c.height - y);
      ASSERT_TRUE(png.WriteRows(rgb.data() + rowBytes * y, rows)) << png.Error();
      y += rows;
    }
    ASSERT_TRUE(png.Finish()) << png.Error();

    const Picture read = ReadPng(path);
    ASSERT_EQ(read.width, c.width);
    ASSERT_EQ(read.height, c.height);
    ASSERT_EQ(read.words.size(), rgb.size() / 3);
    for (size_t i = 0; i < read.words.size(); ++i) {
      const uint32_t want = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
      ASSERT_EQ(read.words[i], want) << "pixel " << i;
    }
    EXPECT_EQ(ReadTexts(path), texts);
    EXPECT_EQ(InflatedImageData(path, rgb.size() + c.height).size(), rgb.size() + c.height);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"p.png"});
  }
}

// A picture given too few or too many rows fails and leaves neither itself nor its
// temporary file.
TEST(PngFile, AFailedPictureLeavesNoFile) {
  const Folder folder;
  const uint8_t rows[3 * 12] = {};
  for (const int given : {1, 3}) {
    SCOPED_TRACE(std::to_string(given) + " rows of 2");
    PngFile png;
    ASSERT_TRUE(png.Open(folder / "gone.png", 4, 2));
    EXPECT_FALSE(png.WriteRows(rows, given) && png.Finish());
    EXPECT_NE(png.Error().find("cannot write"), std::string::npos) << png.Error();
    EXPECT_TRUE(folder.Names().empty());
  }
}
