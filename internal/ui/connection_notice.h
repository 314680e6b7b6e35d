// When the window tells the user that the connection was lost or came back: a balloon once the
// displayed state has left "connected" for a poll outcome that means trouble (service unreachable,
// error, connecting) and stayed there for two polls, and another when it is connected again.
// Nothing at start-up, nothing when the user disconnected on purpose.
#pragma once

#include <optional>
#include <string>

namespace brivel::ui {

struct Balloon {
    std::string title;
    std::string text;
    bool operator==(const Balloon&) const = default;
};

class ConnectionNotice {
public:
    static constexpr int kPollsBeforeNotice = 2;

    // One poll's outcome: the service's state ("" when the service could not be reached) and what
    // the window shows for it (the reason a balloon gives). The balloon to show, if any.
    std::optional<Balloon> onPoll(const std::string& state, const std::string& shown);
    // The user asked to disconnect: the fall that follows is no news.
    void onDisconnectRequested();
    // The machine resumed from sleep: trouble from before is forgotten, and the next poll (the
    // one made at once on waking) does not count, so news needs two polls in trouble after it.
    void onResume();

private:
    bool graceNext_ = false;     // the next poll is the one made on the resume
    bool wasConnected_ = false;  // connected at the last calm poll, so a fall is news
    int troublePolls_ = 0;       // polls in trouble since the fall
    bool told_ = false;          // the loss was announced: its end will be too
};

}  // namespace brivel::ui
