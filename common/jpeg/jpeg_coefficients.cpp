// Pixels from coefficients through libjpeg's own decoder, and coefficients from its own
// encoder.
//
// A decoder given a JPEG's headers and no data is started as for any file; once its scan
// has begun, its entropy decoder's slot hands over MCUs from coefficient rows instead of
// reading them. The inverse DCT, the upsampling and the colour conversion are then
// libjpeg's, so the pixels are the ones a decode of the file gives. On the encoding side
// the blocks the entropy coder is given are copied as they go by: they are what a decoder
// of the file reads back, without the entropy decoding (most of a decode's time).
//
// libjpeg's internal header gives the entropy coders' slots; they are part of the
// library's long-fixed version 6.2 ABI.
#include "common/jpeg/jpeg_detail.h"

// libjpeg's internal header needs its public one first.
#include <jpegint.h>

#include <algorithm>
#include <cstring>

namespace fv {
namespace jpeg_detail {

namespace {

struct Feed {
  const CoefficientRows* rows;
  long next;  // MCUs handed over
};

boolean feedMcu(j_decompress_ptr c, JBLOCKROW* mcu) {
  Feed* feed = static_cast<Feed*>(c->client_data);
  const long m = feed->next++;
  const int row = static_cast<int>(m / feed->rows->mcusPerRow);
  const int col = static_cast<int>(m % feed->rows->mcusPerRow);
  int block = 0;
  for (int i = 0; i < c->comps_in_scan; ++i) {
    const jpeg_component_info* comp = c->cur_comp_info[i];
    const JBLOCKROW* rows = feed->rows->rows[comp->component_index];
    for (int y = 0; y < comp->MCU_height; ++y) {
      const JBLOCKROW source = rows[row * comp->MCU_height + y] + col * comp->MCU_width;
      for (int x = 0; x < comp->MCU_width; ++x) {
        std::memcpy(mcu[block++], source + x, sizeof(JBLOCK));
      }
    }
  }
  return TRUE;
}

}  // namespace

bool decodeCoefficients(const uchar* file, size_t scanData, size_t sofHeight, int height,
                        J_COLOR_SPACE space, const CoefficientRows& rows, int skip, int keep,
                        uchar* dst, size_t step, CoefficientScratch& scratch, char* failure) {
  std::vector<uchar>& headers = scratch.headers;
  headers.assign(file, file + scanData);
  headers[sofHeight] = static_cast<uchar>(height >> 8);
  headers[sofHeight + 1] = static_cast<uchar>(height & 0xFF);
  headers.push_back(0xFF);
  headers.push_back(0xD9);

  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_detail::jumpingErrors(errors, true);
  Feed feed{&rows, 0};
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::memcpy(failure, errors.message, JMSG_LENGTH_MAX);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, headers.data(), static_cast<unsigned long>(headers.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (space != JCS_UNKNOWN) cinfo.jpeg_color_space = space;
  cinfo.out_color_space = JCS_EXT_BGR;
  cinfo.client_data = &feed;
  jpeg_start_decompress(&cinfo);
  const bool fits = static_cast<int>(cinfo.output_height) == height &&
                    static_cast<int>(cinfo.MCUs_per_row) == rows.mcusPerRow &&
                    cinfo.comps_in_scan == cinfo.num_components && cinfo.output_components == 3 &&
                    skip >= 0 && keep >= 0 && skip + keep <= height;
  if (!fits) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(failure, JMSG_LENGTH_MAX, "the coefficients do not fit the headers");
    return false;
  }
  // The scan has begun; from here on its MCUs come from `rows`.
  cinfo.entropy->decode_mcu = feedMcu;
  const size_t width = static_cast<size_t>(cinfo.output_width) * 3;
  if (skip > 0) scratch.context.create(1, static_cast<int>(width), CV_8U);
  while (static_cast<int>(cinfo.output_scanline) < skip + keep) {
    const int at = static_cast<int>(cinfo.output_scanline);
    JSAMPROW lines[16];
    // Rows before `skip` all go to one scratch row: only the kept ones are wanted.
    const int count = at < skip ? std::min(16, skip - at) : std::min(16, skip + keep - at);
    for (int i = 0; i < count; ++i) {
      lines[i] = at < skip ? scratch.context.data : dst + static_cast<size_t>(at - skip + i) * step;
    }
    jpeg_read_scanlines(&cinfo, lines, static_cast<JDIMENSION>(count));
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

void CapturedCoefficients::attach(j_compress_ptr cinfo) {
  m_next = 0;
  m_mcusPerRow = static_cast<int>(cinfo->MCUs_per_row);
  m_components = cinfo->num_components;
  size_t blocks = 0;
  for (int ci = 0; ci < m_components; ++ci) {
    const jpeg_component_info& comp = cinfo->comp_info[ci];
    m_vSamp[ci] = comp.v_samp_factor;
    blocks += static_cast<size_t>(cinfo->total_iMCU_rows) * comp.v_samp_factor *
              cinfo->MCUs_per_row * comp.h_samp_factor;
  }
  m_coefficients.resize(blocks * DCTSIZE2);
  JBLOCK* base = reinterpret_cast<JBLOCK*>(m_coefficients.data());
  for (int ci = 0; ci < m_components; ++ci) {
    const jpeg_component_info& comp = cinfo->comp_info[ci];
    const size_t rows = static_cast<size_t>(cinfo->total_iMCU_rows) * comp.v_samp_factor;
    const size_t perRow = static_cast<size_t>(cinfo->MCUs_per_row) * comp.h_samp_factor;
    m_rows[ci].resize(rows);
    for (size_t r = 0; r < rows; ++r) m_rows[ci][r] = base + r * perRow;
    base += rows * perRow;
  }
  m_encode = cinfo->entropy->encode_mcu;
  cinfo->entropy->encode_mcu = encodeMcu;
  cinfo->client_data = this;
}

boolean CapturedCoefficients::encodeMcu(j_compress_ptr c, JBLOCKROW* mcu) {
  CapturedCoefficients& self = *static_cast<CapturedCoefficients*>(c->client_data);
  const int row = static_cast<int>(self.m_next / self.m_mcusPerRow);
  const int col = static_cast<int>(self.m_next % self.m_mcusPerRow);
  int block = 0;
  for (int i = 0; i < c->comps_in_scan; ++i) {
    const jpeg_component_info* comp = c->cur_comp_info[i];
    const std::vector<JBLOCKROW>& rows = self.m_rows[comp->component_index];
    for (int y = 0; y < comp->MCU_height; ++y) {
      const JBLOCKROW target =
          rows[static_cast<size_t>(row * comp->MCU_height + y)] + col * comp->MCU_width;
      for (int x = 0; x < comp->MCU_width; ++x) {
        std::memcpy(target + x, mcu[block++], sizeof(JBLOCK));
      }
    }
  }
  // A suspended MCU is handed over again; only one taken counts.
  const boolean taken = self.m_encode(c, mcu);
  if (taken) ++self.m_next;
  return taken;
}

CoefficientRows CapturedCoefficients::from(int first) const {
  CoefficientRows rows;
  rows.mcusPerRow = m_mcusPerRow;
  for (int ci = 0; ci < m_components; ++ci) {
    rows.rows[ci] = m_rows[ci].data() + static_cast<size_t>(first) * m_vSamp[ci];
  }
  return rows;
}

std::vector<JCOEF> CapturedCoefficients::release() {
  for (std::vector<JBLOCKROW>& r : m_rows) r.clear();
  return std::move(m_coefficients);
}

}  // namespace jpeg_detail
}  // namespace fv
