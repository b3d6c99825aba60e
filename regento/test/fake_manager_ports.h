// The manager's outside world in memory: the five notice mailboxes, the console's seven
// keys, the providers' answers, and the two status mailboxes, with switches to make a
// consumer absent or a provider refuse. Every call the cycle makes is recorded as the
// operation and its values ("usSetMapImageReqScroll(4)").
//
// Thread-safety: one test thread.
#pragma once

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/mailbox.h"
#include "regento/logic/manager_ports.h"

namespace fv {
namespace regento {
namespace test {

// Lets a test play the outside world of the cycle: it writes notices and keys into the public
// fields, steps the cycle, and reads the calls, the completions and the mailboxes back. Key reads
// and requests ask guard first, so a member named in absent makes the call return false with one
// [nil] line. Reading leaves a value in place, so a key that the cycle does not clear is seen
// again on the next step. Write-backs of keys and sent requests share the one calls list, which
// lets a test check their order against each other.
class FakeManagerPorts : public ManagerPorts {
 public:
  // Notices, by NoticeSource.
  fv::NoticePair notices[kNoticeSourceCount];
  // Console keys, each at its empty value.
  std::string regist_text;
  // The default of each key must be a value the cycle takes for no request, because most tests set
  // one key and leave the others alone.
  TileKey tile_key;
  DisplayKey display_key;
  uint32_t plan_list_del_key = 0;
  PairKey arrow_key, zoom_key, map_change_key;
  // Consumer members whose guard fails with the not-assigned line.
  std::set<std::string> absent;
  // Answers of the providers by operation; 0 when not set.
  std::map<std::string, uint16_t> answers;
  // Requests and write-backs, in order.
  std::vector<std::string> calls;
  // Status mailboxes as the console would read them, and every posting.
  uint32_t mode = 0;
  // Holds the last code with its detail, while completions keeps the codes alone, in order, until
  // clearRecords.
  fv::NoticePair completion;
  std::vector<uint32_t> completions;

  // True means that the mailbox could be read, not that it holds a notice: an empty one is
  // returned as its empty pair.
  bool getNotice(NoticeSource source, uint32_t& status, uint32_t& detail) override {
    // Indexed by NoticeSource, so the names must stand in the order of that enum.
    static const char* const kMembers[] = {"m_AddDBNoticeCons", "m_TileGenerateNoticeCons",
                                           "m_MapDataDBNoticeCons", "m_MapImageNoticeCons",
                                           "m_CrawlerViewNoticeCons"};
    if (!guard(kMembers[source])) return false;
    status = notices[source].first;
    detail = notices[source].second;
    return true;
  }
  // Leaves no entry in calls and asks no guard; a test sees the emptying by comparing
  // notices[source] with a default NoticePair.
  bool emptyNotice(NoticeSource source) override {
    notices[source] = fv::NoticePair();
    return true;
  }

  // This key has no clear method, so the same text is read every cycle and the cycle itself must
  // tell a new text from an old one.
  bool getDBRegistKey(std::string& text) override {
    return readKey("m_GuiReqDBRegistKeyCons", regist_text, text);
  }
  bool getTileGenerationKey(TileKey& key) override {
    return readKey("m_GuiReqTileGenerationKeyCons", tile_key, key);
  }
  bool clearTileGenerationKey() override {
    return clearKey("usSetGuiReqTileGenerationKey(0, 0, 0, 0, 0, 0, 0, 18)", tile_key);
  }
  bool getDisplayUpdateKey(DisplayKey& key) override {
    return readKey("m_GuiReqDisplayUpdateKeyCons", display_key, key);
  }
  bool clearDisplayUpdateKey() override {
    return clearKey("usSetGuiReqDisplayUpdateKey(0, 3, 0)", display_key);
  }
  bool getPlanListDelKey(uint32_t& plan_list_no) override {
    return readKey("m_GuiReqSynthesisPlanListDelKeyCons", plan_list_del_key, plan_list_no);
  }
  bool clearPlanListDelKey() override {
    return clearKey("usSetGuiReqSynthesisPlanListDelKey(0)", plan_list_del_key);
  }
  bool getArrowKey(PairKey& key) override {
    return readKey("m_GuiReqArrowKeyCons", arrow_key, key);
  }
  bool clearArrowKey() override { return clearKey("usSetGuiReqArrowKey(0, 0)", arrow_key); }
  bool getZoomKey(PairKey& key) override { return readKey("m_GuiReqZoomKeyCons", zoom_key, key); }
  bool clearZoomKey() override { return clearKey("usSetGuiReqZoomKey(0, 0)", zoom_key); }
  // Like the register text, this key has no write-back: the kind stays until the test changes it.
  bool getMapChangeKey(PairKey& key) override {
    return readKey("m_GuiReqMapChangeKeyCons", map_change_key, key);
  }

  bool makeShootingPlanList(uint32_t kind, uint16_t& result) override {
    return request("m_AddDBReqMakeShootingPlanListCons", "usSetAddDBReqMakeShootingPlanList",
                   text(kind), result);
  }
  bool makeSynthesisPlanList(uint32_t kind, uint16_t& result) override {
    return request("m_MapDBReqMakeSynthesisPlanListCons", "usSetMapDBReqMakeSynthesisPlanList",
                   text(kind), result);
  }
  bool registAddData(const std::string& value, uint16_t& result) override {
    return request("m_AddDBReqRegistAddDataCons", "usSetAddDBReqRegistAddData", value, result);
  }
  bool delSynthesisPlanList(uint32_t plan_list_no, uint16_t& result) override {
    return request("m_MapDBReqDelSynthesisPlanListCons", "usSetMapDBReqDelSynthesisPlanList",
                   text(plan_list_no), result);
  }
  bool makeTile(const TileKey& k, uint16_t& result) override {
    // Default stream formatting keeps six significant digits: 35.5 is recorded as 35.5 and 1.0 as
    // 1, but 139.123456 would become 139.123.
    std::ostringstream s;
    s << k.operation << ", " << k.robot_kind << ", " << k.plan_no << ", " << k.north << ", "
      << k.west << ", " << k.south << ", " << k.east << ", " << k.zoom_level;
    return request("m_TileGenerateReqMakeTileCons", "usSetTileGenerateReqMakeTile", s.str(),
                   result);
  }
  bool selectImage(uint32_t map_no, uint16_t& result) override {
    return request("m_MapImageReqSelectImageCons", "usSetMapImageReqSelectImage", text(map_no),
                   result);
  }
  bool scroll(uint32_t direction, uint16_t& result) override {
    return request("m_MapImageReqScrollCons", "usSetMapImageReqScroll", text(direction), result);
  }
  bool adjZoom(uint32_t direction, uint16_t& result) override {
    return request("m_MapImageReqAdjZoomCons", "usSetMapImageReqAdjZoom", text(direction), result);
  }
  bool adjMapChange(uint32_t map_kind, uint16_t& result) override {
    return request("m_MapImageReqAdjMapChangeCons", "usSetMapImageReqAdjMapChange", text(map_kind),
                   result);
  }
  bool crawlerSynthesis(uint32_t source, uint32_t key, uint16_t& result) override {
    return request("m_CrawlerViewReqSynthesisCons", "usSetCrawlerViewReqSynthesis",
                   text(source) + ", " + text(key), result);
  }
  bool crawlerSlide(uint32_t direction, uint16_t& result) override {
    return request("m_CrawlerViewReqSlideCons", "usSetCrawlerViewReqSlide", text(direction),
                   result);
  }

  void publishMode(uint32_t value) override { mode = value; }
  void publishCompletion(uint32_t code, uint32_t detail) override {
    completion = fv::NoticePair{code, detail};
    completions.push_back(code);
  }
  void resetStatus() override {
    mode = 0;
    // The detail stays as it was: {24, 77} becomes {4294967295, 77}.
    completion.first = fv::kNoticeEmpty;
  }

  // Forget what was recorded so far.
  void clearRecords() {
    // Only the two lists are emptied. Keys, notices, absent, answers, mode and completion keep
    // their values, so the arranged world outlasts the call.
    calls.clear();
    completions.clear();
  }

 private:
  static std::string text(uint32_t value) { return std::to_string(value); }

  bool guard(const std::string& member) {
    if (absent.count(member) == 0) return true;
    fv::log() << "[nil]" << member << " is not assigned" << std::endl;
    return false;
  }

  // A console key as the guard lets it be read, and its write-back to the empty value.
  template <typename Key>
  bool readKey(const char* member, const Key& value, Key& out) {
    // When the guard fails, out keeps what the caller had in it.
    if (!guard(member)) return false;
    out = value;
    return true;
  }
  template <typename Key>
  bool clearKey(const char* call, Key& value) {
    // No guard is asked here, so a write-back is recorded and succeeds even for a key whose
    // reading is switched off through absent.
    calls.push_back(call);
    value = Key();
    return true;
  }

  bool request(const char* member, const std::string& operation, const std::string& values,
               uint16_t& result) {
    // The guard comes before the recording: a request to an absent consumer leaves no entry in
    // calls, while a refused one is recorded and returns true with a non-zero result.
    if (!guard(member)) return false;
    calls.push_back(operation + "(" + values + ")");
    // Looked up by the operation without its values, so one entry answers every call of that
    // operation until the test removes it.
    const auto answer = answers.find(operation);
    result = answer == answers.end() ? 0 : answer->second;
    return true;
  }
};

}  // namespace test
}  // namespace regento
}  // namespace fv
