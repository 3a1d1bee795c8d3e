// What the board and sensor set-up part of CameraSession holds: its links to the rest of
// the session, the sensor library, the configuration-file buffers.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/config/sensor_file.h"
#include "app/config/sensor_library.h"
#include "app/session/board_links.h"
#include "app/session/rail_table.h"
#include "app/session/settings_standin.h"
