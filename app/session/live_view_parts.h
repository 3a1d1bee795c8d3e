// The pieces the camera session's live view is built from (frame exchange, sinks, hosts,
// options, record file), gathered for camera_session.h.
#pragma once
#include <memory>
#include <thread>

#include "app/session/frame_exchange.h"
#include "app/session/frame_sink.h"
#include "app/session/live_options.h"
#include "app/session/live_view_host.h"
#include "app/session/play_modes.h"
#include "app/session/record_file.h"
#include "platform/event.h"
#include "zq_display_sink.h"
