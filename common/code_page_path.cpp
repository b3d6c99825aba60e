/*
 * Turns texts in the local code page into local paths and log texts. Code page input is decoded
 * first and then joins the UTF-8 functions, so the checks and the mapping exist once, in
 * utf8RecordFile and localPath.
 */
#include "common/code_page_path.h"

#include "common/paths.h"
#include "common/text/sjis.h"

namespace fv {

std::optional<std::string> decodeCodePage(const std::string& text) {
  if (text.empty()) return std::string();
  std::string utf8;
  if (!sjisToUtf8Quietly(text, utf8)) return std::nullopt;
  return utf8;
}

std::optional<std::string> codePageLocalPath(const std::string& systemPath) {
  std::optional<std::string> utf8 = decodeCodePage(systemPath);
  if (!utf8) return std::nullopt;
  return localPath(*utf8);
}

std::string codePageForLog(const std::string& text) {
  if (std::optional<std::string> utf8 = decodeCodePage(text)) return *utf8;
  return escapedBytes(text);
}

RecordFile recordFile(const char* root, const std::string& folder, const std::string& name) {
  const std::optional<std::string> folder_utf8 = decodeCodePage(folder);
  const std::optional<std::string> name_utf8 = decodeCodePage(name);
  if (!folder_utf8 || !name_utf8) {
    RecordFile file;
    file.problem = RecordFile::Problem::kNotCodePage;
    // Each part is converted separately, so a readable folder stays readable beside a name that
    // can't be decoded.
    file.shown = std::string(root) + codePageForLog(folder) + "/" + codePageForLog(name);
    return file;
  }
  return utf8RecordFile(root, *folder_utf8, *name_utf8);
}

std::string utf8LocalPath(const std::string& systemPathUtf8) { return localPath(systemPathUtf8); }

RecordFile utf8RecordFile(const char* root, const std::string& folderUtf8,
                          const std::string& nameUtf8) {
  RecordFile file;
  file.shown = std::string(root) + folderUtf8 + "/" + nameUtf8;
  // The check comes before the mapping, so a refused file carries its shown text for the log but
  // an empty local path.
  if (!staysBelowRoot(folderUtf8) || !isSafePathComponent(nameUtf8)) {
    file.problem = RecordFile::Problem::kOutsideRoot;
    return file;
  }
  file.local = localPath(file.shown);
  return file;
}

}  // namespace fv
