// One window per user in a session: a second start of the program hands over to the first.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/win32_util.h"
#include "tk/toolkit.h"

namespace brivel::ui {

// The claim's descriptor: the user owns it, and only the user (elevated or not: the same account)
// and SYSTEM may open it, so another account's copy in the session neither finds ours nor holds
// our place with one of its own.
inline std::string instanceMutexSddl(const std::string& userSid) {
    return "O:" + userSid + "G:" + userSid + "D:P(A;;GA;;;" + userSid + ")(A;;GA;;;SY)";
}

// The user's place in the session: the mutex Local\Brivel.Client.<user's SID>, with the test
// pipe's name after it where BRIVEL_PIPE_NAME is honoured (a side-by-side run against another
// service is a window of its own), and a registered message of the same name by which a second
// start asks the first to show its window.
class InstanceClaim {
public:
    // Takes the place, or finds that another copy of this user's holds it.
    static InstanceClaim Claim();

    // Another copy of this user's program holds the place: this start has nothing to do.
    bool heldElsewhere() const { return heldElsewhere_; }
    // Why the place could not be judged (this start then goes on as the only one); empty when it was.
    const std::string& note() const { return note_; }
    // Asks the copy that holds the place to show its window in front.
    void wakeHolder() const;
    // The holder's side: show runs when another start asks.
    void answerIn(tk::MainWindow* window, std::function<void()> show) const;

    // The names for a user and a pipe (tests).
    static std::string nameFor(const std::string& userSid, const std::string& pipeName);

private:
    win32::UniqueHandle mutex_;
    UINT message_ = 0;
    bool heldElsewhere_ = false;
    std::string note_;
};

}  // namespace brivel::ui
