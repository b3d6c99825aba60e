/*
 * Holds the text table from which bindTileParams() takes each parameter's name and default.
 */
#include "parqueta/logic/tile_generation_params.h"

#include "parqueta/logic/tile_generation_ports.h"

namespace fv {
namespace parqueta {

// Row order matters: bindTileParams() pairs rows with members by index, so swapping two rows would
// bind names to the wrong fields. Defaults repeat the member initialisers, as "30" in row 5 and
// z_lvl18_alt_min = 30, and both need changing together.
const TileParamEntry kTileParamNames[kTileParamCount] = {
    {"01_Image_Resize", "1", "spin.0.1", "0<x<=2.0"},
    {"02_Offset_Width", "0", "spin.1", "0<=x<=256"},
    {"03_Offset_Height", "0", "spin.1", "0<=x<=256"},
    {"04_TileX_Coord_Start", "0", "spin.1", "0<=x<=4294967294"},
    {"05_TileY_Coord_Start", "0", "spin.1", "0<=x<=4294967294"},
    {"06_ZLvl18_Alt_Min", "30", "spin.1", "0<=x<=150"},
    {"07_ZLvl18_Alt_Max", "49", "spin.1", "0<=x<=150"},
    {"08_ZLvl19_Alt_Min", "50", "spin.1", "0<=x<=150"},
    {"09_ZLvl19_Alt_Max", "69", "spin.1", "0<=x<=150"},
    {"10_ZLvl20_Alt_Min", "70", "spin.1", "0<=x<=150"},
    {"11_ZLvl20_Alt_Max", "89", "spin.1", "0<=x<=150"},
    {"12_ZLvl21_Alt_Min", "90", "spin.1", "0<=x<=150"},
    {"13_ZLvl21_Alt_Max", "110", "spin.1", "0<=x<=150"},
    {"14_View_Angle", "31.5", "spin.0.1", "0<x<=180.0"},
    {"15_Max_Image_Pixels", "100000000", "spin.1", "1<=x<=4294967294"},
};

}  // namespace parqueta
}  // namespace fv
