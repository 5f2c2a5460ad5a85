// Writes the product logo as a 16-colour (4 bits a pixel) BMP file:
//   kvlprod_make_logo OUTPUT.bmp
// The picture: the product name in block letters over three thread lanes
// with trace events on them, on a dark blue ground.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 299;
constexpr int HEIGHT = 227;

// The 16 palette entries, 0xRRGGBB.
enum Colour { BLACK, NAVY, GREEN, TEAL, MAROON, PURPLE, OLIVE, SILVER,
              GREY, BLUE, LIME, CYAN, RED, MAGENTA, YELLOW, WHITE };
constexpr uint32_t PALETTE[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// 5 x 7 glyphs of the letters the name needs, one string a row.
struct Glyph {
  char c;
  const char* rows[7];
};
constexpr Glyph GLYPHS[] = {
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'/', {"....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#...."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}}};

struct Picture {
  std::vector<uint8_t> px = std::vector<uint8_t>(WIDTH * HEIGHT, NAVY);  // top row first

  void Set(int x, int y, Colour c) {
    if (x >= 0 && x < WIDTH && y >= 0 && y < HEIGHT) px[size_t(y) * WIDTH + x] = uint8_t(c);
  }
  void Fill(int x, int y, int w, int h, Colour c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Set(i, j, c);
  }
  void Text(const char* s, int x, int y, int scale, Colour c) {
    for (; *s; ++s, x += 6 * scale)
      for (const Glyph& g : GLYPHS)
        if (g.c == *s)
          for (int r = 0; r < 7; ++r)
            for (int k = 0; k < 5; ++k)
              if (g.rows[r][k] == '#') Fill(x + k * scale, y + r * scale, scale, scale, c);
  }
};

void Put16(std::string& out, unsigned v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::string Bmp(const Picture& p) {
  const uint32_t stride = ((WIDTH * 4 + 31) / 32) * 4;
  const uint32_t offset = 14 + 40 + 16 * 4;
  const uint32_t imageSize = stride * HEIGHT;
  std::string out;
  out += "BM";
  Put32(out, offset + imageSize);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);  // BITMAPINFOHEADER
  Put32(out, WIDTH);
  Put32(out, HEIGHT);  // positive: rows bottom to top
  Put16(out, 1);
  Put16(out, 4);
  Put32(out, 0);  // no compression
  Put32(out, imageSize);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 16);
  Put32(out, 16);
  for (uint32_t rgb : PALETTE) {
    out += char(rgb & 0xFF);
    out += char((rgb >> 8) & 0xFF);
    out += char((rgb >> 16) & 0xFF);
    out += '\0';
  }
  for (int y = HEIGHT - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    for (int x = 0; x < WIDTH; ++x) {
      const uint8_t c = p.px[size_t(y) * WIDTH + x];
      row[size_t(x) / 2] = char(row[size_t(x) / 2] | (x % 2 ? c : c << 4));
    }
    out += row;
  }
  return out;
}

Picture Draw() {
  Picture p;
  p.Fill(0, 0, WIDTH, 4, BLUE);
  p.Fill(0, HEIGHT - 4, WIDTH, 4, BLUE);
  // The name, 8 glyphs of 6 cells at scale 5: 240 pixels wide.
  p.Text("VARNEL/2", (WIDTH - 8 * 30 + 5) / 2 + 3, 27, 5, TEAL);  // shadow
  p.Text("VARNEL/2", (WIDTH - 8 * 30 + 5) / 2, 24, 5, WHITE);
  p.Fill(30, 76, WIDTH - 60, 2, YELLOW);
  // Three thread lanes with the events traced on them.
  const Colour marks[] = {RED, LIME, YELLOW, CYAN, MAGENTA};
  for (int lane = 0; lane < 3; ++lane) {
    const int y = 104 + lane * 34;
    p.Fill(22, y, WIDTH - 44, 2, SILVER);
    for (int i = 0; i < 7; ++i) {
      const int x = 34 + i * 36 + lane * 11;
      if (x + 8 > WIDTH - 22) break;
      p.Fill(x, y - 4, 9, 10, marks[(i + lane * 2) % 5]);
    }
  }
  // The arrow of time under the lanes.
  p.Fill(22, 196, WIDTH - 52, 3, GREY);
  for (int k = 0; k < 8; ++k) p.Fill(WIDTH - 30 + k, 190 + k, 2, 15 - 2 * k, GREY);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvlprod_make_logo OUTPUT.bmp\n");
    return 2;
  }
  const std::string data = Bmp(Draw());
  const std::string tmp = std::string(argv[1]) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    std::perror(tmp.c_str());
    return 1;
  }
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
