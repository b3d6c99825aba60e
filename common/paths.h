// Mapping of the system's fixed "c:/..." paths onto the local file system.
//
// The programs keep the "c:/DBRelateData/..." and "c:/workspace/..." form in every
// text they write or send each other (log lines, metadata, store requests). Only
// the calls that touch the file system map the leading "c:/" (any case, either
// slash) onto the root directory set from configuration ("system.c_root").
//
// Thread-safety: setCRoot() is called once at start-up, before any other thread
// reads the root; localPath() and cRoot() are safe to call from any thread after.
#pragma once

#include <cstddef>
#include <string>

namespace fv {

// The system's fixed folders and files, in the "c:/" form every text carries.
inline constexpr char kPictureRoot[] = "c:/DBRelateData/RobotData/Picture/";
inline constexpr char kTileRoot[] = "c:/DBRelateData/MapData/Tile/";
// What a tile record's "folderpath" leaves out of the tile's full path.
inline constexpr size_t kTileRootLength = sizeof(kTileRoot) - 1;
inline constexpr char kMetadataFolder[] = "c:/workspace/tmp";
inline constexpr char kMetadataFile[] = "c:/workspace/tmp/MapData.Json";
inline constexpr char kAdditionalDataDatabase[] = "c:/DBRelateData/AdditionalData.sqlite";
inline constexpr char kMapDataDatabase[] = "c:/DBRelateData/MapData.sqlite";

// Sets the directory that stands for "c:/". An empty root means the current directory.
void setCRoot(const std::string& root);
const std::string& cRoot();

// "c:/DBRelateData/x.png" -> "<root>/DBRelateData/x.png". A path without the
// drive prefix is returned unchanged (relative working files such as "resize.jpg").
std::string localPath(const std::string& systemPath);

// True when `name` can be used as one path component: not empty, not "." or "..",
// and free of '/', '\\' and NUL.
bool isSafePathComponent(const std::string& name);

// True when `relative` (a folder path or file name taken from a record) stays below
// the directory it is joined to: no absolute path, no drive prefix, no ".." component.
bool staysBelowRoot(const std::string& relative);

}  // namespace fv
