/*
 * Extracts the pixel size and the EXIF position, time and camera model from image bytes already in
 * memory. The size comes from the PNG or JPEG header without decoding the picture, and a refusal
 * is explained in why. The EXIF reader gives no reason: small helpers turn absent or unusable
 * entries into nullopt, and the fields concerned stay empty.
 */
#include "stores/logic/image_probe.h"

#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <algorithm>
#include <vector>

namespace fv {
namespace stores {
namespace {

// PNG stores numbers with the most significant byte first: 00 00 04 00 gives 1024.
uint32_t bigEndian32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The entry still belongs to data and must not be used after data is released; it is null when the
// tag is absent.
ExifEntry* gpsEntry(ExifData* data, ExifTag tag) {
  return exif_content_get_entry(data->ifd[EXIF_IFD_GPS], tag);
}

// Adds up to three rationals, each weighing a sixtieth of the one before: degrees 35/1, minutes
// 30/1 and seconds 36/1 give 35 + 0.5 + 0.01 = 35.51. An entry with one component comes back
// undivided.
std::optional<double> rationals(ExifData* data, ExifEntry* e) {
  if (e == nullptr || e->format != EXIF_FORMAT_RATIONAL || e->components < 1) return std::nullopt;
  const ExifByteOrder order = exif_data_get_byte_order(data);
  const unsigned long n = e->components < 3 ? e->components : 3;
  double value = 0, scale = 1;
  for (unsigned long i = 0; i < n; ++i) {
    // Each rational takes 8 bytes, two 4-byte numbers in the byte order the EXIF block declares.
    const ExifRational r = exif_get_rational(e->data + 8 * i, order);
    // One zero denominator voids the whole value, so a coordinate is not returned with its minutes
    // or seconds left out.
    if (r.denominator == 0) return std::nullopt;
    value += static_cast<double>(r.numerator) / r.denominator / scale;
    scale *= 60;
  }
  return value;
}

std::optional<std::string> ascii(ExifEntry* e) {
  if (e == nullptr || e->format != EXIF_FORMAT_ASCII || e->size == 0) return std::nullopt;
  // The length comes from the entry, as the data need not end in a NUL. The text is then cut at
  // the first NUL and trailing blanks go, so a field of mere padding counts as absent.
  std::string text(reinterpret_cast<const char*>(e->data), e->size);
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<ImageSize> probeImageSize(const std::vector<unsigned char>& bytes, std::string& why) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The 24 bytes cover the signature (8), the first chunk's length (4) and type (4), then width at
  // 16 and height at 20, so the reads below stay in range.
  if (bytes.size() >= 24 && std::equal(kPng, kPng + 8, bytes.begin())) {
    if (bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' || bytes[15] != 'R') {
      why = "PNG file without its header";
      return std::nullopt;
    }
    return ImageSize{bigEndian32(&bytes[16]), bigEndian32(&bytes[20])};
  }
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const int rc =
        tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                            &height, &subsampling, &colourspace);
    // Released before the result is looked at, so both returns below leave no handle behind.
    tjDestroy(handle);
    if (rc != 0 || width <= 0 || height <= 0) {
      why = "JPEG file with a damaged header";
      return std::nullopt;
    }
    return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  }
  why = "not a JPEG or PNG image";
  return std::nullopt;
}

ExifPosition readExif(const std::vector<unsigned char>& bytes) {
  ExifPosition out;
  if (bytes.empty()) return out;
  ExifData* data = exif_data_new_from_data(bytes.data(), static_cast<unsigned int>(bytes.size()));
  if (data == nullptr) return out;

  // libexif defines the GPS tags as plain numbers outside the ExifTag enumeration, hence the
  // casts.
  auto lat = rationals(data, gpsEntry(data, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE)));
  auto latRef = ascii(gpsEntry(data, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF)));
  auto lon = rationals(data, gpsEntry(data, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE)));
  auto lonRef = ascii(gpsEntry(data, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF)));
  // Latitude and longitude are set together or not at all. Without a reference letter the value
  // stays positive, meaning north or east; 35.51 with "S" becomes -35.51.
  if (lat && lon) {
    out.latitude = (latRef && *latRef == "S") ? -*lat : *lat;
    out.longitude = (lonRef && *lonRef == "W") ? -*lon : *lon;
  }
  ExifEntry* altEntry = gpsEntry(data, static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE));
  // Exactly one component is required, because rationals would add further ones as sixtieths.
  if (altEntry != nullptr && altEntry->format == EXIF_FORMAT_RATIONAL &&
      altEntry->components == 1) {
    auto alt = rationals(data, altEntry);
    ExifEntry* ref = gpsEntry(data, static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE_REF));
    // A reference byte of 1 marks a height below sea level; without the entry the altitude counts
    // as above it.
    const bool below = ref != nullptr && ref->size >= 1 && ref->data[0] == 1;
    if (alt) out.altitude = below ? -*alt : *alt;
  }
  ExifEntry* dirEntry = gpsEntry(data, static_cast<ExifTag>(EXIF_TAG_GPS_IMG_DIRECTION));
  if (dirEntry != nullptr && dirEntry->components == 1) out.direction = rationals(data, dirEntry);

  ExifEntry* timeEntry =
      exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
  // The time of the exposure is preferred; the general date tag stands in only when that entry is
  // absent, not when its text is unusable.
  if (timeEntry == nullptr)
    timeEntry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_DATE_TIME);
  if (auto t = ascii(timeEntry)) {
    // EXIF writes "YYYY:MM:DD hh:mm:ss"; the catalogue keeps "YYYY-MM-DD hh:mm:ss".
    std::string text = *t;
    // Only text of the expected length and separators is rewritten; any other text is passed on
    // unchanged.
    if (text.size() == 19 && text[4] == ':' && text[7] == ':') {
      text[4] = '-';
      text[7] = '-';
    }
    out.shooting_time = text;
  }
  out.model = ascii(exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_MODEL));
  // The strings in out are copies made by ascii, so nothing refers to data once it is released.
  exif_data_unref(data);
  return out;
}

}  // namespace stores
}  // namespace fv
