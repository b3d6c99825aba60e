// The file work of one request: scale the first photograph into "resize.jpg", show
// the preview with the cut grid, or cut "resize.jpg" into 256-pixel PNG tiles under a
// new tile-set folder and write their metadata file.
//
//   c:/DBRelateData/RobotData/Picture/<folder_path>/<file_name>     the photograph
//   resize.jpg                                                      working image, current folder
//   c:/DBRelateData/MapData/Tile/<date>_<plan>_<n>/AerialPhotograph/<zoom>/<X>/<Y>.png
//   c:/workspace/tmp/MapData.Json                                   the tile metadata
//
// The record's names are in the local code page. The photograph's folder and file are
// turned into its file here by common/code_page_path.h, checked on their characters (a
// trail byte of the local code page can be 0x5C); the plan name is decoded once per
// cut and its UTF-8 form names the tile-set folder, the metadata records and the log
// lines. A record whose folder and file would leave the picture root, or whose plan
// name is not one folder name, is refused with an "[error]" line before any file is
// touched.
//
// Every operation stops at the first failure and returns its "[error]" line(s) for the
// caller to write.
// A cut that fails removes the tile-set folder it made, so that a failed request
// neither leaves a half set behind nor shifts the next set's number; an existing
// tile-set folder is never written into.
//
// The job runs on all cores: "resize.jpg" is encoded (and decoded back) strip by strip
// while the photograph is still being decoded, and the cutting takes those pixels
// instead of decoding the file again when the file is the one just written. The PNG
// tiles of the usual grid are encoded band by band on the idle cores as those pixels
// become final, so the cut then mostly writes files; a tile without such an encoding is
// encoded in the cut. Tiles are written in parallel (OpenCV's parallel loop, inside the
// call); records and lines still come in cutting order. The large buffers (photograph,
// working image, tile encodings) are kept for the next request.
//
// Thread-safety: one TileCutter is used by the component's execution thread only;
// the working file and the metadata file have fixed names, so one component per
// working folder.
#pragma once

#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/jpeg/jpeg_codec.h"
#include "common/status.h"
#include "common/text/additional_data_record.h"
#include "parqueta/logic/preview_window.h"
#include "parqueta/logic/tile_generation_params.h"
#include "parqueta/logic/tile_geometry.h"
#include "parqueta/logic/tile_metadata.h"

namespace fv {
namespace parqueta {

extern const char kResizeImage[];  // "resize.jpg"

// Today's local date as "%Y%m%d"; empty when it cannot be formed.
using DateSource = std::function<std::string()>;
std::string localDate();

// Wall time of each stage of the last scale / cut, in milliseconds (for the benchmark).
struct TileJobTimings {
  double read_photo = 0;
  double resize = 0;
  double write_resize = 0;
  double read_resize = 0;
  double encode_tiles = 0;
  double write_tiles = 0;  // records, in order (the files are written while encoding)
  double write_json = 0;
};

class TileCutter {
 public:
  explicit TileCutter(const TileGenerationParams& params, DateSource date = localDate);

  // Reads the photograph of `photo`, scales it by 01_Image_Resize and writes "resize.jpg".
  fv::Status scalePhotograph(const fv::AdditionalDataRecord& photo);

  // Reads "resize.jpg", draws the grid in red on its grey copy and shows it.
  fv::Status showPreview(PreviewDisplay& display);

  // Cuts "resize.jpg" into the tiles of a new tile set and writes the metadata file.
  fv::Status cutTiles(const fv::AdditionalDataRecord& photo, uint32_t zoomLevel,
                      const Footprint& fp);

  void resetSequence() { m_sequence = 1; }
  uint16_t sequence() const { return m_sequence; }
  const TileMetadata& metadata() const { return m_metadata; }
  // System path "c:/..." of the zoom folder of the last tile set made, in UTF-8.
  const std::string& lastTileSetFolder() const { return m_lastTileSetFolder; }

  void setTimings(TileJobTimings* timings) { m_timings = timings; }

 private:
  using Bytes = std::vector<unsigned char>;

  // The zoom folder of a new tile set.
  struct TileSetFolder {
    std::string system_path_utf8;  // "c:/..." form in UTF-8, as the records and lines give it
    std::string local_path;        // on the file system
    std::string set_path;          // the tile set's own folder, on the file system
  };

  // The phases of cutTiles, in order; each fails with its "[error]" line(s).
  // `shownPath` is the photograph's "c:/..." path in UTF-8, for the lines.
  fv::Status readPhotograph(const std::string& shownPath, const std::string& localPath,
                            float factor);
  // "resize.jpg" as the cutting and the preview see it; nothing when it cannot be read
  // (`fault` says why).
  const cv::Mat* workingImage(ImageFault& fault);
  fv::Status fitsCutting(const cv::Mat* image, ImageFault fault) const;
  fv::Status cutInto(const TileSetFolder& folder, const cv::Mat& image, const std::string& planUtf8,
                     uint32_t zoomLevel, const Footprint& fp);
  // `planUtf8` is the decoded plan name of `photo`, nothing when it is not in the local
  // code page.
  fv::Result<TileSetFolder> prepareTileSet(const std::optional<std::string>& planUtf8,
                                           const fv::AdditionalDataRecord& photo,
                                           uint32_t zoomLevel);
  // Encodes and writes cells [0, count) side by side; m_written[i] says which files
  // were written completely.
  void encodeAndWriteTiles(const cv::Mat& image, const std::vector<TileCell>& cells, size_t count,
                           const std::vector<std::string>& files);
  fv::Status writeMetadataFile();

  // The grid cutInto() lays on an image of `cols` x `rows`.
  GridStatus layCuttingGrid(int cols, int rows, std::vector<TileCell>& cells) const;
  // Starts encoding the tiles of the grid of `image` (the decoded "resize.jpg" `writer`
  // is filling) into m_png as their rows become final, on `threads`.
  void startEarlyTiles(StripJpegWriter& writer, const cv::Mat& image,
                       std::vector<std::thread>& threads);

  // Makes the set, photograph and zoom folders; nothing (and no line) on failure.
  std::optional<TileSetFolder> makeTileSetFolder(const std::string& planUtf8, uint32_t zoomLevel);

  const TileGenerationParams& m_params;
  DateSource m_date;
  TileMetadata m_metadata;
  uint16_t m_sequence = 1;
  std::string m_lastTileSetFolder;
  TileJobTimings* m_timings = nullptr;

  cv::Mat m_photo;              // the photograph as decoded
  cv::Mat m_scaled;             // scaled by a factor other than 1
  cv::Mat m_working;            // the pixels of "resize.jpg" as reading it gives them
  Bytes m_resizeFile;           // the bytes of the "resize.jpg" last written
  bool m_workingKnown = false;  // m_working matches m_resizeFile
  Bytes m_readBack;
  std::vector<Bytes> m_png;
  std::vector<char> m_written;
  // Cells whose PNG m_png holds for m_working while it is known, where m_encoded says so.
  std::vector<TileCell> m_earlyCells;
  std::vector<char> m_encoded;
};

}  // namespace parqueta
}  // namespace fv
