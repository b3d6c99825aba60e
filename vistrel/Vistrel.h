// Vistrel: the map-image component, wired to the middleware.
//
// The decisions (polling, the transition table, the actions, the view and its
// composition) live in vistrel/logic; this class owns the two record in-ports, the
// three out-ports, the five mailbox servants and the three guarded consumers (wired
// from one table), and gives the cycle its narrow view of them.
//
// Configuration: "store_answer_ms" (default 5000), how long a request waits for each
// answer of the map store before it gets its failure notice; set it as
// "Vistrel0.conf.default.store_answer_ms" in the middleware's configuration.
//
// Thread-safety: the callbacks and every MapImagePorts member run on the execution
// thread; the servants are also called on the ORB's dispatch threads and guard their
// own values.
#pragma once

#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <memory>
#include <string>

#include "MapDataDBControl.hh"
#include "common/consumer_wiring.h"
#include "common/standard_error_log.h"
#include "common/store_notices.h"
#include "vistrel/MapImageSVC_impl.h"
#include "vistrel/logic/map_image_cycle.h"
#include "vistrel/logic/map_image_ports.h"

namespace fv {
namespace vistrel {

class Vistrel : public RTC::DataFlowComponentBase, public MapImagePorts {
 public:
  explicit Vistrel(RTC::Manager* manager, CycleEnvironment environment = CycleEnvironment());
  ~Vistrel() override;

  // onFinalize, onActivated and onAborting keep the middleware's defaults: they return
  // RTC_OK and do nothing else.
  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // MapImagePorts
  bool getMapDataDBNotice(uint32_t& status, uint32_t& detail) override {
    return fv::getMapDataDBNotice(m_wiring, m_MapDataDBNoticeCons, status, detail);
  }
  bool setMapDataDBNotice(uint32_t status, uint32_t detail) override {
    return fv::setMapDataDBNotice(m_wiring, m_MapDataDBNoticeCons, status, detail);
  }
  bool mapDBReqGetAddDataInfo(uint32_t map_no, uint32_t zoom_level, uint16_t& result) override;
  bool mapDBReqGetAddData(uint32_t map_no, uint32_t zoom_level, uint32_t tile_x, uint32_t tile_y,
                          uint16_t& result) override;
  uint32_t takeSelectImage() override { return m_MapImageReqSelectImage.take(); }
  uint32_t takeScroll() override { return m_MapImageReqScroll.take(); }
  uint32_t takeAdjZoom() override { return m_MapImageReqAdjZoom.take(); }
  uint32_t mapChange() override { return m_MapImageReqAdjMapChange.value(); }
  void setMapImageNotice(uint32_t param1, uint32_t param2) override;
  void resetMailboxes() override;
  bool readMapInfo(std::string& text) override;
  bool readTileRecord(std::string& text) override;
  void discardMapInfo() override;
  void discardTileRecords() override;
  void writeMapImage(const cv::Mat& image) override;
  void writeStartGps(double latitude, double longitude) override;
  void writeEndGps(double latitude, double longitude) override;

  // For in-process tests: the servants, ports and consumers as peers see them.
  MapImageReqSelectImageSVC_impl& selectServant() { return m_MapImageReqSelectImage; }
  MapImageReqScrollSVC_impl& scrollServant() { return m_MapImageReqScroll; }
  MapImageReqAdjZoomSVC_impl& zoomServant() { return m_MapImageReqAdjZoom; }
  MapImageReqAdjMapChangeSVC_impl& mapChangeServant() { return m_MapImageReqAdjMapChange; }
  MapImageNoticeSVC_impl& noticeServant() { return m_MapImageNotice; }
  RTC::InPort<RTC::TimedString>& mapInfoPort() { return m_inMapAdditinalDataInfoIn; }
  RTC::InPort<RTC::TimedString>& tileRecordPort() { return m_inMapAdditinalDataIn; }
  RTC::OutPort<RTC::CameraImage>& mapImagePort() { return m_outMapImageDataOut; }
  RTC::OutPort<RTC::GPSData>& startGpsPort() { return m_outMapImageStartGpsDataOut; }
  RTC::OutPort<RTC::GPSData>& endGpsPort() { return m_outMapImageEndGpsDataOut; }
  RTC::CorbaConsumer<MapDataDBReqServ::MapDBReqGetAddDataInfo>& infoConsumer() {
    return m_MapDBReqGetAddDataInfoCons;
  }
  RTC::CorbaConsumer<MapDataDBReqServ::MapDBReqGetAddData>& tileConsumer() {
    return m_MapDBReqGetAddDataCons;
  }
  RTC::CorbaConsumer<MapDataDBStsServ::MapDataDBNotice>& noticeConsumer() {
    return m_MapDataDBNoticeCons;
  }
  const MapImageCycle& cycle() const { return *m_cycle; }

 private:
  bool readLatest(RTC::InPort<RTC::TimedString>& port, RTC::TimedString& value, std::string& text);

  RTC::TimedString m_inMapAdditinalDataInfo;
  RTC::InPort<RTC::TimedString> m_inMapAdditinalDataInfoIn;
  RTC::TimedString m_inMapAdditinalData;
  RTC::InPort<RTC::TimedString> m_inMapAdditinalDataIn;
  RTC::GPSData m_outMapImageStartGpsData;
  RTC::OutPort<RTC::GPSData> m_outMapImageStartGpsDataOut;
  RTC::GPSData m_outMapImageEndGpsData;
  RTC::OutPort<RTC::GPSData> m_outMapImageEndGpsDataOut;
  RTC::CameraImage m_outMapImageData;
  RTC::OutPort<RTC::CameraImage> m_outMapImageDataOut;

  RTC::CorbaPort m_VistrelReqServPort;
  RTC::CorbaPort m_MapImageStsServPort;
  RTC::CorbaPort m_MapDataDBReqServPort;
  RTC::CorbaPort m_MapDataDBStsServPort;

  MapImageReqSelectImageSVC_impl m_MapImageReqSelectImage;
  MapImageReqScrollSVC_impl m_MapImageReqScroll;
  MapImageReqAdjZoomSVC_impl m_MapImageReqAdjZoom;
  MapImageReqAdjMapChangeSVC_impl m_MapImageReqAdjMapChange;
  MapImageNoticeSVC_impl m_MapImageNotice;

  RTC::CorbaConsumer<MapDataDBReqServ::MapDBReqGetAddDataInfo> m_MapDBReqGetAddDataInfoCons;
  RTC::CorbaConsumer<MapDataDBReqServ::MapDBReqGetAddData> m_MapDBReqGetAddDataCons;
  RTC::CorbaConsumer<MapDataDBStsServ::MapDataDBNotice> m_MapDataDBNoticeCons;
  fv::ConsumerWiring m_wiring;  // after the ports and consumers it points to

  int m_storeAnswerMs = 5000;
  std::unique_ptr<MapImageCycle> m_cycle;
  // OpenCV's warnings go to the log while the component lives.
  std::unique_ptr<fv::StandardErrorToLog> m_standardErrorToLog;
};

// The component profile as a key/value array ended by an empty key.
const char* const* vistrelProfile();

}  // namespace vistrel
}  // namespace fv

extern "C" {
void VistrelInit(RTC::Manager* manager);
}
