#pragma once
// The transitions the engine installs for the identifiers documents and the engine itself name.
#include <ostream>

// The installed transitions that the documents and the engine itself name, with the look each is
// drawn with by transition_looks.py and, for those with a direction, the direction flag asked for
// (0: the definition's own) and the index it stands for.
struct InstalledTransition {
  const char* uuid;
  const char* look;
  float flag;
  int index;
};

inline std::ostream& operator<<(std::ostream& out, const InstalledTransition& row) {
  return out << row.look << " " << row.uuid << " direction " << row.flag;
}

inline const InstalledTransition kInstalled[] = {
    {"EC52A828-AD85-4602-B70C-1DEE7C904DB6", "fade", 0, 0},
    {"CD545FC3-70FA-4120-8A48-29EFE903BD10", "fadeThroughBlack", 0, 0},
    {"82DE5438-1851-4011-929C-D59A292D9C79", "fadeThroughWhite", 0, 0},
    {"DAA798F1-359A-46C3-AEC6-5C3DFE93635A", "zoomIn", 0, 0},
    {"6E087942-135D-4239-9093-98AD4BA86274", "zoomOut", 0, 0},
    {"47A0842A-E064-4282-854A-27224E48D7B0", "blinds", 0, 0},
    {"01E95287-E84D-4638-9E28-18C8735ABE47", "verticalBlinds", 0, 0},
    {"F694B97E-2C1C-4888-B6AE-0619617A16CF", "checkerboard", 0, 0},
    {"ADF02083-C3B8-4A47-BC9A-BA57A887C404", "zoomFrom", 0, 4},
    {"ADF02083-C3B8-4A47-BC9A-BA57A887C404", "zoomFrom", 1, 0},
    {"928B442C-4912-42F6-B526-60921E0F0D40", "circle", 0, 4},
    {"928B442C-4912-42F6-B526-60921E0F0D40", "circle", 32, 5},
    {"7084A71F-C12C-4EEA-8D90-A2D30FB0B256", "push", 0, 1},
    {"7084A71F-C12C-4EEA-8D90-A2D30FB0B256", "push", 8, 3},
    {"7084A71F-C12C-4EEA-8D90-A2D30FB0B256", "push", 256, 8},
    {"31B698F6-500B-4097-B209-C6F811A99A7C", "wipe", 0, 1},
    {"31B698F6-500B-4097-B209-C6F811A99A7C", "wipe", 64, 6},
    {"B400F82E-CF9D-4700-89FD-F3889DAA06C5", "cover", 0, 1},
    {"B400F82E-CF9D-4700-89FD-F3889DAA06C5", "cover", 32, 5},
    {"3EA3BC78-9A06-480D-8E6E-3A51A47BD0D6", "reveal", 0, 1},
    {"3EA3BC78-9A06-480D-8E6E-3A51A47BD0D6", "reveal", 4, 2},
    {"C2123A39-357E-4626-9257-783AF40918FC", "barnDoors", 0, 0},
    {"802181F9-E290-4FA9-A9ED-06CAA2306A12", "horizontalBarnDoors", 0, 0},
    {"E4D84DA7-E8E3-43B5-820E-8D883416D355", "diamond", 0, 0},
    {"C30699D4-3249-4B51-A809-191662294ED0", "box", 0, 0},
    {"5584E51F-5C92-47B5-9B65-3C2540C1F20C", "clock", 0, 0},
    {"F1475C78-329A-4897-B5C0-266C6433CCCC", "circleClose", 0, 0},
    {"2CB0361E-5E77-4E7F-AEDB-EA6673F743EF", "pixelate", 0, 0},
    {"5717B340-8ED9-457C-A6EE-74A8D2679E43", "lumaDissolve", 0, 0},
    {"9BE0AB3A-9239-4976-BA34-417EADB27995", "spin", 0, 0},
    {"F6AF1CC0-F049-40DC-926E-8CA350C2909D", "squeeze", 0, 0},
    {"DF2C1B6C-5B62-49A1-B72E-C80CB3C0CA75", "verticalSqueeze", 0, 0},
    {"39030834-E94F-417E-A8B4-4870C9C7D413", "wedge", 0, 0},
    {"E4650E1F-B42E-4492-9824-BE4D8E27E833", "randomBars", 0, 0},
    {"DF000B14-0F80-4A8B-86A5-903564032437", "ripple", 0, 0},
    {"72091328-AA13-4312-86FD-D54A5FC10A9C", "flip", 0, 0},
    {"0540598C-5CED-4F80-AB0E-3566FEA85BCF", "verticalFlip", 0, 0},
    {"1EC1B05C-4E79-460C-9429-4129D9094E73", "doorsOpen", 0, 0},
    {"E958E7B0-E5C2-4C10-9B22-D1FE4FEA1E49", "swirl", 0, 0},
    {"2B855B65-6ABC-4F65-8198-A19A5EF97821", "doorsClose", 0, 0},
};
