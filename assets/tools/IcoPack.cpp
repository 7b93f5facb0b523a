// Packs PNG pictures into one Windows icon file (.ico) with 32-bit entries,
// the form every icon reader understands.
// usage: mv_icopack <output.ico> <picture.png>...   (the first entry is read by default)
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// BITMAPINFOHEADER with twice the height (colour rows, then the mask), the
// BGRA rows bottom-up, then a 1-bit AND mask (all zero: alpha decides).
std::string Entry(const QImage& picture) {
  const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
  const auto w = static_cast<uint32_t>(img.width());
  const auto h = static_cast<uint32_t>(img.height());
  const uint32_t maskStride = ((w + 31) / 32) * 4;
  std::string out;
  Put32(out, 40);
  Put32(out, w);
  Put32(out, h * 2);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, w * h * 4 + maskStride * h);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = img.height() - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (uint32_t x = 0; x < w; ++x) Put32(out, row[x]);  // ARGB32 is BGRA in memory order
  }
  out.append(static_cast<size_t>(maskStride) * h, '\0');
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <output.ico> <picture.png>...\n", argv[0]);
    return 2;
  }
  std::vector<QImage> pictures;
  for (int i = 2; i < argc; ++i) {
    QImage img(QString::fromLocal8Bit(argv[i]));
    if (img.isNull() || img.width() > 256 || img.height() > 256) {
      std::fprintf(stderr, "%s: cannot read, or larger than 256 pixels\n", argv[i]);
      return 1;
    }
    pictures.push_back(img);
  }
  std::string header;
  std::string data;
  Put16(header, 0);
  Put16(header, 1);  // icon
  Put16(header, static_cast<uint32_t>(pictures.size()));
  const size_t dataStart = 6 + 16 * pictures.size();
  for (const auto& p : pictures) {
    const std::string entry = Entry(p);
    header += static_cast<char>(p.width() == 256 ? 0 : p.width());
    header += static_cast<char>(p.height() == 256 ? 0 : p.height());
    header += '\0';  // no palette
    header += '\0';
    Put16(header, 1);
    Put16(header, 32);
    Put32(header, static_cast<uint32_t>(entry.size()));
    Put32(header, static_cast<uint32_t>(dataStart + data.size()));
    data += entry;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << header << data;
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}
