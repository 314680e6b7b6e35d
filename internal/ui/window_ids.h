// The control ids of the main window's widgets, shared by the window, its settings form and tests.
#pragma once

namespace brivel::ui {

// Control ids of the main window's widgets (GetDlgCtrlID), for UI automation and tests.
enum WidgetId : int {
    kIdHero = 100,
    kIdConnect,
    kIdDisconnect,
    kIdRefresh,
    kIdFootLeft,
    kIdFootRight,
    kIdTable,
    kIdServer,
    kIdNetwork,
    kIdSecret,
    kIdVip,
    kIdProto,
    kIdShowSecret,
    kIdAutoStart,
    kIdLostNotice,
    kIdLogsLink,
    kIdFootManaged,  // "由 … 管理" in the status line, while a policy manages the machine
};

}  // namespace brivel::ui
