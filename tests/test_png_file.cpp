// The PNG writer against libpng's own reader: every pixel and text comes back as written.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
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

}  // namespace

// Random bytes make every row filter's differences wrap; a width past 4096 pixels crosses
// the sizes where the writer's buffers and the deflate window change.
TEST(PngFile, PixelsAndTextsComeBackAsWritten) {
  const Folder folder;
  const PngTexts texts = {{"mandelscope", "mandelscope -r -0.5"}, {"Comment", ""}};
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {7, 5}, {4099, 3}, {3, 70}};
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
