// The console's key mailboxes that the benchmarks leave at the values Regento takes as
// "no request": a poll finds nothing to do.
//
// Thread-safety: the servants keep no state.
#pragma once

#include "OrchenzaGui.hh"

namespace bench {

// Each servant here answers a getter with a fixed value and has a setter that drops its arguments
// and returns 0. Nothing passes from setter to getter, so a key set by a caller is never seen by a
// later poll, and repeated polls get the same answer.
struct RegistKey : public virtual POA_OrchenzaGuiDBReqServ::GuiReqDBRegistKey {
  CORBA::UShort usSetGuiReqDBRegistKey(const char*) override { return 0; }
  // The out string passes to the caller's side, which frees it, so it has to be a fresh
  // CORBA::string_dup allocation; a bare literal must not be released that way.
  void GetGuiReqDBRegistKey(CORBA::String_out text) override { text = CORBA::string_dup(""); }
};
struct DelKey : public virtual POA_OrchenzaGuiDBReqServ::GuiReqSynthesisPlanListDelKey {
  CORBA::UShort usSetGuiReqSynthesisPlanListDelKey(CORBA::ULong) override { return 0; }
  // The ORB sends the out parameter back once the call returns, so it must be assigned even when
  // there is nothing to report.
  void GetGuiReqSynthesisPlanListDelKey(CORBA::ULong& no) override { no = 0; }
};
struct TileKey : public virtual POA_OrchenzaGuiDBReqServ::GuiReqTileGenerationKey {
  CORBA::UShort usSetGuiReqTileGenerationKey(CORBA::ULong, CORBA::ULong, CORBA::ULong,
                                             CORBA::Double, CORBA::Double, CORBA::Double,
                                             CORBA::Double, CORBA::ULong) override {
    return 0;
  }
  void GetGuiReqTileGenerationKey(CORBA::ULong& p1, CORBA::ULong& p2, CORBA::ULong& p3,
                                  CORBA::Double& p4, CORBA::Double& p5, CORBA::Double& p6,
                                  CORBA::Double& p7, CORBA::ULong& p8) override {
    p1 = p2 = p3 = 0;
    p4 = p5 = p6 = p7 = 0.0;
    // Unlike the seven values above, this one is not zero, so an idle answer reads 0, 0, 0, 0.0,
    // 0.0, 0.0, 0.0, 18.
    p8 = 18;
  }
};
struct ArrowKey : public virtual POA_OrchenzaGuiDBReqServ::GuiReqArrowKey {
  CORBA::UShort usSetGuiReqArrowKey(CORBA::ULong, CORBA::ULong) override { return 0; }
  void GetGuiReqArrowKey(CORBA::ULong& a, CORBA::ULong& b) override { a = b = 0; }
};
struct ZoomKey : public virtual POA_OrchenzaGuiDBReqServ::GuiReqZoomKey {
  CORBA::UShort usSetGuiReqZoomKey(CORBA::ULong, CORBA::ULong) override { return 0; }
  void GetGuiReqZoomKey(CORBA::ULong& a, CORBA::ULong& b) override { a = b = 0; }
};
// The bodies match those of ArrowKey and ZoomKey, but each IDL interface has its own skeleton to
// derive from, hence a separate servant type.
struct MapChangeKey : public virtual POA_OrchenzaGuiDBReqServ::GuiReqMapChangeKey {
  CORBA::UShort usSetGuiReqMapChangeKey(CORBA::ULong, CORBA::ULong) override { return 0; }
  void GetGuiReqMapChangeKey(CORBA::ULong& a, CORBA::ULong& b) override { a = b = 0; }
};

}  // namespace bench
