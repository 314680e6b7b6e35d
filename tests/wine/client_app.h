// Drives BrivelClient.exe from a test: its windows found by control id, texts and states read
// across the process boundary, clicks and tray commands posted, message boxes answered.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.h"

namespace brivel::testing {

// A registration named BrivelSvc that is never started: the client then counts the service as
// installed while a console instance serves the pipe. Removed again on destruction.
class ServiceKey {
public:
    explicit ServiceKey(const std::string& exe);
    ~ServiceKey();

private:
    SC_HANDLE scm_ = nullptr;
    SC_HANDLE svc_ = nullptr;
};

// How a client is started besides its arguments.
struct ClientStart {
    std::vector<std::pair<std::string, std::string>> env;  // over the installation's variables
    std::string cwd;                                       // empty: the test's working folder
};

class ClientApp {
public:
    ClientApp(const Installation& inst, std::vector<std::string> args = {}, ClientStart how = {});
    ~ClientApp();

    std::string exe() const { return exe_; }
    uint32_t pid() const { return child_ ? child_->pid() : 0; }
    // The top-level window, once it exists.
    HWND mainWindow(std::chrono::seconds limit = std::chrono::seconds(60));
    HWND widget(int id);
    // A control's text; for a part the window paints (a status text), what a reader hears of it.
    std::string text(int id);
    // What a screen reader calls the control (its client object's name, asked across processes).
    std::string accessibleName(int id);
    // The names of the parts the main window paints and serves to a reader itself (static text
    // with no window), in the order a reader lists them.
    std::vector<std::string> paintedParts();
    LRESULT state(int id);
    void setText(int id, const std::string& text);
    void click(int id);
    void trayCommand(int index);
    // A message box of the client; nothing when none appears in time.
    HWND dialog(std::chrono::seconds limit = std::chrono::seconds(30));
    std::string dialogText(HWND box);
    void answer(HWND box, int id);
    bool waitText(int id, const std::function<bool(const std::string&)>& pred,
                  std::chrono::seconds limit = std::chrono::seconds(60));
    uint32_t waitExit(std::chrono::seconds limit = std::chrono::seconds(60));
    void kill();
    std::string log();

private:
    std::string paintedText(int id);
    const Installation& inst_;
    std::string exe_;
    std::unique_ptr<platform::Child> child_;
    bool exited_ = false;
    uint32_t code_ = 0;
};

// Deletes a BrivelSvc registration that an earlier, interrupted run may have left.
void RemoveServiceRegistration();

// Cleans the user's autostart values the client writes (HKCU) before and after a test.
void ClearClientRegistry();

}  // namespace brivel::testing
