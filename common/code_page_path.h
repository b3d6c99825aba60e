// Files named by the system's texts: a "c:/" path, or a record's folder and file name,
// held in the local code page (CP932) as the records and requests carry them, turned
// into the path of the file on this platform.
//
// On Windows the programs hand these bytes to the file system as they are. Here file
// names are UTF-8, with the same characters, so every program, store and tool that
// opens, lists or checks such a file goes through this header and nothing else
// converts paths. The checks that a record's name stays below its root run on the
// decoded characters: in CP932 the second byte of a character such as "ソ" or "表" is
// 0x5C, which a byte-wise look would take for a backslash.
//
// Log lines are UTF-8 too: a text in the local code page is written with
// codePageForLog(), so a person reads "圃場調査", not its bytes.
//
// Thread-safety: any thread, once setCRoot() has been called (common/paths.h).
#pragma once

#include <optional>
#include <string>

namespace fv {

// The UTF-8 form of a text in the local code page; nullopt when it is not CP932. An
// empty text is empty. Writes no line: the caller says what could not be named.
std::optional<std::string> decodeCodePage(const std::string& text);

// The real path of a "c:/" path text in the local code page: decoded, then its "c:/"
// mapped onto the root (localPath). nullopt when the text is not CP932.
std::optional<std::string> codePageLocalPath(const std::string& systemPath);

// A text in the local code page as a log line shows it: its UTF-8 form, or, when it is
// not CP932, its printable ASCII kept and every other byte written as \xNN.
std::string codePageForLog(const std::string& text);

// A file under one of the system's fixed folders, named by a record's folder path and
// file name (both in the local code page).
struct RecordFile {
  enum class Problem { kNone, kNotCodePage, kOutsideRoot };
  Problem problem = Problem::kNone;
  std::string shown;  // root + folder + "/" + name in UTF-8, for the log lines
  std::string local;  // the path to open; empty unless problem is kNone
};

// `root` is a fixed "c:/..." folder ending in "/" (kTileRoot, kPictureRoot). The folder
// may be empty or hold several levels; the name is one component. kOutsideRoot when
// either would lead elsewhere (an absolute path, a drive, "..", a separator in the name).
RecordFile recordFile(const char* root, const std::string& folder, const std::string& name);

// The same for texts that are UTF-8 already: the stores' JSON and register texts, their
// catalogues, a command line. They are mapped and checked, never decoded (a second
// decoding would read UTF-8 as CP932); `shown` is then the text itself.
std::string utf8LocalPath(const std::string& systemPathUtf8);
RecordFile utf8RecordFile(const char* root, const std::string& folderUtf8,
                          const std::string& nameUtf8);

}  // namespace fv
