// What the board and sensor set-up part of CameraSession holds: its links to the rest of
// the session, the main settings, the kit's pins, the sensor library, the
// configuration-file buffers, the exposure and gain table.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/config/exp_gain_table.h"
#include "app/config/kit_pins.h"
#include "app/config/main_settings.h"
#include "app/config/sensor_file.h"
#include "app/config/sensor_library.h"
#include "app/session/board_links.h"
#include "app/session/rail_table.h"
