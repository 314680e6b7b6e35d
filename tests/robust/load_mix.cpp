/*
 * Each client thread works in rounds until the time is up: dial a fresh connection, send one or
 * two lines, check each reply. A Session turns the byte stream back into lines, and the outcomes
 * go to one Tally shared by the threads, which keeps the text of the first problem only. The
 * report is taken after the threads are joined, so its counts are final.
 */
#include "robust/load_mix.h"

#include <atomic>
#include <thread>
#include <vector>

#include "common/json.h"
#include "platform/pipe.h"

namespace brivel::testing {
namespace {

class Tally {
public:
    void answered() { ++answered_; }
    void wrong(const std::string& what) {
        ++wrong_;
        note(what);
    }
    void failure(const std::string& what) {
        ++failures_;
        note(what);
    }
    LoadReport report() {
        std::lock_guard<std::mutex> lock(mu_);
        return LoadReport{answered_, wrong_, failures_, first_};
    }

private:
    void note(const std::string& what) {
        std::lock_guard<std::mutex> lock(mu_);
        if (first_.empty()) first_ = what;
    }
    std::atomic<int64_t> answered_{0}, wrong_{0}, failures_{0};
    std::mutex mu_;
    std::string first_;
};

class Session {
public:
    explicit Session(std::unique_ptr<platform::Conn> c) : conn_(std::move(c)) {
        // An absolute time, set once: both exchanges of a two-step round share these 60 seconds.
        conn_->setDeadline(platform::Clock::now() + std::chrono::seconds(60));
    }
    bool send(std::string_view bytes) { return conn_->writeAll(bytes).has_value(); }
    // Reads until a line feed is buffered and keeps the bytes after it for the next call. No value
    // means the stream ended or failed first, even with part of a line received; a complete line
    // that isn't JSON becomes null, which oneRound counts as wrong, not as a failure.
    std::optional<Json> answer() {
        for (;;) {
            if (const size_t lf = buf_.find('\n'); lf != std::string::npos) {
                auto j = ParseJson(std::string_view(buf_).substr(0, lf));
                buf_.erase(0, lf + 1);
                return j ? std::optional<Json>(*j) : std::optional<Json>(Json());
            }
            char chunk[16384];
            auto n = conn_->read(chunk, sizeof chunk);
            if (!n || *n == 0) return std::nullopt;
            buf_.append(chunk, *n);
        }
    }

private:
    std::unique_ptr<platform::Conn> conn_;
    std::string buf_;
};

std::string request(int64_t id, const char* method) {
    return "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\"}\n";
}

// A missing id reads as -1, which no request uses. The check for result lets callers index it
// afterwards.
bool okWithId(const Json& j, int64_t id) {
    return j.is_object() && j.value("ok", false) && j.value("id", int64_t{-1}) == id && j.contains("result");
}

void oneRound(const LoadSpec& load, int kind, int64_t id, Tally& tally) {
    auto dialed = platform::Dial(load.pipe, std::chrono::seconds(30));
    if (!dialed) {
        tally.failure("dial: " + dialed.error().message);
        return;
    }
    Session s(std::move(*dialed));
    // False ends the round, so it adds at most one problem; each good reply counts, so kinds 1 and
    // 2 can add two.
    auto expect = [&](const char* what, const std::function<bool(const Json&)>& good) {
        auto j = s.answer();
        if (!j) {
            tally.failure(std::string(what) + ": no answer");
            return false;
        }
        if (!good(*j)) {
            tally.wrong(std::string(what) + ": " + DumpJson(*j));
            return false;
        }
        tally.answered();
        return true;
    };
    auto statusOk = [id](const Json& j) {
        return okWithId(j, id) && j["result"].value("svcVersion", "") != "" && j["result"]["state"].is_string();
    };
    switch (kind) {
        case 0:
            if (s.send(request(id, "status"))) expect("status", statusOk);
            else tally.failure("status: write");
            break;
        case 1:
            if (!s.send(request(id, "getConfig"))) return tally.failure("getConfig: write");
            if (!expect("getConfig", [&](const Json& j) {
                    return okWithId(j, id) && j["result"].value("secret", "") == load.maskedSecret;
                })) {
                return;
            }
            if (!s.send(request(id + 1, "ping"))) return tally.failure("ping: write");
            expect("ping after getConfig", [&](const Json& j) { return okWithId(j, id + 1); });
            break;
        case 2:
            if (!s.send("this is not json " + std::to_string(id) + "\n")) return tally.failure("bad line: write");
            // No id can be read from such a line, so the reply must carry 0. The defaults true and
            // -1 make a reply without ok or id fail.
            if (!expect("bad line", [](const Json& j) {
                    return j.is_object() && !j.value("ok", true) && j.value("id", int64_t{-1}) == 0 &&
                           j.value("error", "") == "EBADREQ";
                })) {
                return;
            }
            if (!s.send(request(id, "status"))) return tally.failure("status after bad line: write");
            expect("status after bad line", statusOk);
            break;
        default: {
            // A slow writer: the request arrives in three pieces.
            const std::string line = request(id, "status");
            const size_t third = line.size() / 3;
            // A remainder goes out as a short extra piece: 27 bytes are sent as 9, 9, 9, but 28 as
            // 9, 9, 9, 1.
            for (size_t at = 0; at < line.size(); at += third) {
                if (!s.send(std::string_view(line).substr(at, third))) return tally.failure("slow writer: write");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            expect("slow writer", statusOk);
        }
    }
}

}  // namespace

LoadReport RunLoadMix(const LoadSpec& load) {
    Tally tally;
    const auto end = std::chrono::steady_clock::now() + load.duration;
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(load.clients));
    for (int c = 0; c < load.clients; ++c) {
        threads.emplace_back([&, c] {
            // Clients start at 1, 1000001, 2000001 and step by 2, because a getConfig round also
            // uses id + 1. No id is 0, the one expected for a bad line.
            int64_t id = static_cast<int64_t>(c) * 1000000 + 1;
            // Client 5 begins with kind 1, then 2, 3, 0. The clock is checked only between rounds,
            // so a started round runs on past the end.
            for (int round = c; std::chrono::steady_clock::now() < end; ++round, id += 2) {
                oneRound(load, round % 4, id, tally);
            }
        });
    }
    for (auto& t : threads) t.join();
    return tally.report();
}

}  // namespace brivel::testing
