/*
 * Holds the constant table that bindViewParams() walks by index to tie names and default texts to
 * members.
 */
#include "blendora/logic/view_params.h"

namespace fv {
namespace blendora {

// The order is fixed by that indexing: X, Y pairs at 0 to 7, display at 8 to 11.
const ViewParamEntry kViewParamNames[kViewParamCount] = {
    {"Coord_X_A", "640", "slider.1", "0<=x<=1280"},  {"Coord_Y_A", "20", "slider.1", "0<=x<=680"},
    {"Coord_X_B", "1280", "slider.1", "0<=x<=1280"}, {"Coord_Y_B", "340", "slider.1", "0<=x<=680"},
    {"Coord_X_C", "640", "slider.1", "0<=x<=1280"},  {"Coord_Y_C", "660", "slider.1", "0<=x<=680"},
    {"Coord_X_D", "0", "slider.1", "0<=x<=1280"},    {"Coord_Y_D", "340", "slider.1", "0<=x<=680"},
    {"Display_A", "On", "radio", "(On,Off)"},        {"Display_B", "On", "radio", "(On,Off)"},
    {"Display_C", "On", "radio", "(On,Off)"},        {"Display_D", "On", "radio", "(On,Off)"},
};

}  // namespace blendora
}  // namespace fv
