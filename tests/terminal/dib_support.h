// Picture files built by the tests themselves: BMP files of every header form, GIF files
// with a small LZW encoder (optional extensions, local tables, interlace, a second image).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dibtest {

inline void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// An indexed or true-colour picture: for bitCount <= 8, pixels are colour indices;
// otherwise 0xRRGGBB values. Rows top first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> colors;  // 0xRRGGBB
  uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  uint32_t Rgb(int x, int y, bool indexed) const { return indexed ? colors[At(x, y)] : At(x, y); }
};

// A pattern picture: colour indices modulo the colour count (or RGB values).
inline Picture Pattern(int width, int height, unsigned colorCount) {
  Picture p;
  p.width = width;
  p.height = height;
  for (unsigned i = 0; i < colorCount; ++i) p.colors.push_back((i * 53u % 256) << 16 | (i * 101u % 256) << 8 | (255 - i));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels.push_back(colorCount ? static_cast<uint32_t>(x * 7 + y * 3) % colorCount
                                    : static_cast<uint32_t>((x * 37) & 0xF8) << 16 | static_cast<uint32_t>((y * 59) & 0xF8) << 8 |
                                          static_cast<uint32_t>(((x + y) * 23) & 0xF8));
  return p;
}

struct BmpForm {
  unsigned bitCount = 8;
  bool fileHeader = true;
  bool coreHeader = false;  // 12-byte OS/2 header
  bool topDown = false;
  uint32_t clrUsed = 0;     // written as is (0: the implied count)
  uint32_t sizeImage = 0;   // written as is
  unsigned tableEntries = 0;  // entries written (0: the picture's colours, padded to 2^bpp)
  uint32_t compression = 0;   // 1 RLE8, 2 RLE4 (coded here), 3 bit fields
  std::array<uint32_t, 3> masks{};  // red, green, blue of bit fields
  uint32_t headerSize = 40;   // or a longer Windows header, which holds the masks
  std::string rawPixels = {};  // written in place of the coded rows when not empty
};

// An 8-bit channel narrowed (or widened) to a mask's place.
inline uint32_t ToMask(uint32_t channel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0, width = 0;
  while (!(mask >> shift & 1)) ++shift;
  while (shift + width < 32 && (mask >> (shift + width) & 1)) ++width;
  const uint32_t v = width <= 8 ? channel >> (8 - width) : channel << (width - 8);
  return v << shift & mask;
}

inline std::string PixelRow(const Picture& p, int y, unsigned bits, const std::array<uint32_t, 3>& masks = {}) {
  std::string row;
  uint32_t acc = 0;
  int accBits = 0;
  for (int x = 0; x < p.width; ++x) {
    uint32_t v = p.At(x, y);
    if (masks[0] | masks[1] | masks[2]) {
      const uint32_t packed = ToMask(v >> 16 & 0xFF, masks[0]) | ToMask(v >> 8 & 0xFF, masks[1]) | ToMask(v & 0xFF, masks[2]);
      bits == 16 ? Put16(row, packed) : Put32(row, packed);
    } else if (bits <= 8) {
      acc = acc << bits | v;
      accBits += static_cast<int>(bits);
      if (accBits == 8) row += static_cast<char>(acc), acc = 0, accBits = 0;
    } else if (bits == 16) {
      Put16(row, ((v >> 19) & 31) << 10 | ((v >> 11) & 31) << 5 | ((v >> 3) & 31));
    } else {
      row += static_cast<char>(v & 0xFF);
      row += static_cast<char>((v >> 8) & 0xFF);
      row += static_cast<char>((v >> 16) & 0xFF);
      if (bits == 32) row += '\0';
    }
  }
  if (accBits) row += static_cast<char>(acc << (8 - accBits));
  while (row.size() % 4) row += '\0';
  return row;
}

// Run-length rows as a Windows writer codes them, bottom row first: runs of a repeated
// index, absolute stretches (padded to 16 bits) for three or more that do not repeat,
// end of line, and the end-of-picture mark last.
inline std::string RleRows(const Picture& p, unsigned bits) {
  std::string out;
  auto run = [&](int n, uint32_t v) {
    out += static_cast<char>(n);
    out += static_cast<char>(bits == 8 ? v : v << 4 | v);
  };
  for (int y = p.height - 1; y >= 0; --y) {
    for (int x = 0; x < p.width;) {
      int n = 1;
      while (x + n < p.width && n < 255 && p.At(x + n, y) == p.At(x, y)) ++n;
      if (n >= 2) {
        run(n, p.At(x, y));
        x += n;
        continue;
      }
      while (x + n < p.width && n < 255 && !(x + n + 1 < p.width && p.At(x + n, y) == p.At(x + n + 1, y))) ++n;
      if (n < 3) {
        for (int i = 0; i < n; ++i) run(1, p.At(x + i, y));
      } else {
        std::string data;
        for (int i = 0; i < n; ++i) {
          const uint32_t v = p.At(x + i, y);
          if (bits == 8) data += static_cast<char>(v);
          else if (i % 2 == 0) data += static_cast<char>(v << 4);
          else data.back() = static_cast<char>(data.back() | static_cast<char>(v));
        }
        if (data.size() % 2) data += '\0';
        out += '\0';
        out += static_cast<char>(n);
        out += data;
      }
      x += n;
    }
    out += y == 0 ? std::string("\0\1", 2) : std::string(2, '\0');
  }
  return out;
}

inline std::string MakeBmp(const Picture& p, const BmpForm& f) {
  std::string info;
  const unsigned entries = f.tableEntries ? f.tableEntries
                           : f.bitCount <= 8 ? (f.clrUsed && !f.coreHeader ? f.clrUsed : 1u << f.bitCount)
                                             : 0;
  if (f.coreHeader) {
    Put32(info, 12);
    Put16(info, static_cast<unsigned>(p.width));
    Put16(info, static_cast<unsigned>(p.height));
    Put16(info, 1);
    Put16(info, f.bitCount);
  } else {
    Put32(info, f.headerSize);
    Put32(info, static_cast<uint32_t>(p.width));
    Put32(info, static_cast<uint32_t>(f.topDown ? -p.height : p.height));
    Put16(info, 1);
    Put16(info, f.bitCount);
    Put32(info, f.compression);
    Put32(info, f.sizeImage);
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, f.clrUsed);
    Put32(info, 0);
    // Bit-field masks: inside a longer header, or behind a 40-byte one.
    if (f.compression == 3 || f.headerSize > 40)
      for (uint32_t m : f.masks) Put32(info, m);
    while (info.size() < f.headerSize) info += '\0';
  }
  for (unsigned i = 0; i < entries; ++i) {
    uint32_t c = i < p.colors.size() ? p.colors[i] : 0;
    info += static_cast<char>(c & 0xFF);
    info += static_cast<char>((c >> 8) & 0xFF);
    info += static_cast<char>((c >> 16) & 0xFF);
    if (!f.coreHeader) info += '\0';
  }
  std::string bits = f.rawPixels;
  if (bits.empty() && (f.compression == 1 || f.compression == 2))
    bits = RleRows(p, f.bitCount);
  else if (bits.empty())
    for (int i = 0; i < p.height; ++i) bits += PixelRow(p, f.topDown ? i : p.height - 1 - i, f.bitCount, f.masks);
  if (!f.fileHeader) return info + bits;
  std::string file = "BM";
  Put32(file, static_cast<uint32_t>(14 + info.size() + bits.size()));
  Put32(file, 0);
  Put32(file, static_cast<uint32_t>(14 + info.size()));
  return file + info + bits;
}

// ---- GIF ----

// LZW codes of the pixels, as a GIF encoder writes them; it never clears, so a long
// stream fills the table and goes on at 12-bit codes.
inline std::string LzwEncode(const std::vector<uint8_t>& pixels, int minCodeSize) {
  const int clear = 1 << minCodeSize;
  std::string out;
  uint32_t acc = 0;
  int accBits = 0, width = minCodeSize + 1;
  auto emit = [&](int code) {
    acc |= static_cast<uint32_t>(code) << accBits;
    accBits += width;
    while (accBits >= 8) out += static_cast<char>(acc & 0xFF), acc >>= 8, accBits -= 8;
  };
  std::map<std::pair<int, int>, int> table;
  int next = clear + 2;
  emit(clear);
  int current = -1;
  for (uint8_t px : pixels) {
    if (current < 0) {
      current = px;
      continue;
    }
    auto it = table.find({current, px});
    if (it != table.end()) {
      current = it->second;
      continue;
    }
    emit(current);
    if (next < 4096) {
      table[{current, px}] = next++;
      if (next > (1 << width) && width < 12) ++width;
    }
    current = px;
  }
  if (current >= 0) emit(current);
  emit(clear + 1);
  if (accBits) out += static_cast<char>(acc & 0xFF);
  return out;
}

inline std::string SubBlocks(const std::string& data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 255) {
    std::string part = data.substr(i, 255);
    out += static_cast<char>(part.size());
    out += part;
  }
  return out + '\0';
}

inline std::string ColorTable(const std::vector<uint32_t>& colors, unsigned entries) {
  std::string t;
  for (unsigned i = 0; i < entries; ++i) {
    uint32_t c = i < colors.size() ? colors[i] : 0;
    t += static_cast<char>((c >> 16) & 0xFF);
    t += static_cast<char>((c >> 8) & 0xFF);
    t += static_cast<char>(c & 0xFF);
  }
  return t;
}

inline int TableBits(std::size_t colors) {
  int bits = 1;
  while ((1u << bits) < colors) ++bits;
  return bits;
}

struct GifForm {
  bool localTable = false;
  bool interlaced = false;
  bool extensions = false;  // graphic control, comment, NETSCAPE2.0 application block
  bool secondImage = false;
  int minCodeSize = 0;      // 0: from the colour count (at least 2)
};

inline std::vector<uint8_t> RowsInFileOrder(const Picture& p, bool interlaced) {
  std::vector<int> order;
  if (interlaced) {
    for (int pass = 0; pass < 4; ++pass) {
      static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int y = start[pass]; y < p.height; y += step[pass]) order.push_back(y);
    }
  } else {
    for (int y = 0; y < p.height; ++y) order.push_back(y);
  }
  std::vector<uint8_t> px;
  for (int y : order)
    for (int x = 0; x < p.width; ++x) px.push_back(static_cast<uint8_t>(p.At(x, y)));
  return px;
}

inline std::string ImageBlock(const Picture& p, const GifForm& f) {
  const int bits = TableBits(p.colors.size());
  std::string s = ",";
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, static_cast<unsigned>(p.width));
  Put16(s, static_cast<unsigned>(p.height));
  s += static_cast<char>((f.localTable ? 0x80 | (bits - 1) : 0) | (f.interlaced ? 0x40 : 0));
  if (f.localTable) s += ColorTable(p.colors, 1u << bits);
  const int minCode = f.minCodeSize ? f.minCodeSize : std::max(2, bits);
  s += static_cast<char>(minCode);
  s += SubBlocks(LzwEncode(RowsInFileOrder(p, f.interlaced), minCode));
  return s;
}

inline std::string MakeGif(const Picture& p, const GifForm& f) {
  const int bits = TableBits(p.colors.size());
  std::string s = "GIF89a";
  Put16(s, static_cast<unsigned>(p.width));
  Put16(s, static_cast<unsigned>(p.height));
  s += static_cast<char>(f.localTable ? 0 : 0x80 | (bits - 1) << 4 | (bits - 1));
  s += '\0';
  s += '\0';
  if (!f.localTable) s += ColorTable(p.colors, 1u << bits);
  if (f.extensions) {
    s += std::string("\x21\xF9\x04\x01\x0A\x00\x03\x00", 8);
    s += "\x21\xFE" + SubBlocks("made by the picture tests");
    s += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    s += "\x21\x01" + SubBlocks(std::string(12, '\x01') ) ;
  }
  s += ImageBlock(p, f);
  if (f.secondImage) {
    Picture other = p;
    for (auto& v : other.pixels) v = 0;
    s += ImageBlock(other, f);
  }
  return s + ";";
}

}  // namespace dibtest
