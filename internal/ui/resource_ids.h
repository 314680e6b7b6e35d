// Resource ids of the client's executable, shared by its resource script and the code (plain
// macros, since the resource compiler reads this file too).
#pragma once

#define BRIVEL_IDI_APP 1
// The tray's variants of the application icon, one per displayed state: for a light taskbar, and
// (the same id plus ten) for a dark one.
#define BRIVEL_IDI_TRAY_CONNECTED 101
#define BRIVEL_IDI_TRAY_CONNECTING 102
#define BRIVEL_IDI_TRAY_ERROR 103
#define BRIVEL_IDI_TRAY_DISCONNECTED 104
#define BRIVEL_IDI_TRAY_CONNECTED_DARK 111
#define BRIVEL_IDI_TRAY_CONNECTING_DARK 112
#define BRIVEL_IDI_TRAY_ERROR_DARK 113
#define BRIVEL_IDI_TRAY_DISCONNECTED_DARK 114
