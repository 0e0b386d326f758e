// kivo-speedhost: stand-ins for the two kinds of server the optimized-node selection measures
// against, for tests and the demo (README.md beside this file).
//
//   --speedtest ADDR:PORT[,rate=B][,latency=MS][,mode=ok|timeout][,lat=X][,lon=Y][,id=N]
//       a server of the speed-test network; the first one also serves the network's configuration
//       and server list (naming every --speedtest server)
//   --file ADDR:PORT[,rate=B][,mode=ok|404|stall|redirect][,to=ADDR:PORT]
//       a host of the large test file, reached by its address under the file's host name
//   --file-url URL         the test file the file hosts serve (its host name and path)
//   --config-mode ok|broken|missing   how the configuration and list answer
//   --time-scale S         rates and waits in the client's scaled time (the tests' time scale)
//   --log FILE             one JSON line per request and per finished body
//   --exit-with-stdin      stop when standard input closes (a test that dies takes its hosts along)
//
// Rates are bytes per (scaled) second, 0 = as fast as the line goes. Port 0 takes an ephemeral one.
// Standard output: "listening ADDR:PORT" per server in the order given, then "ready".
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The exact User-Agent a file host demands; serveFile answers any other agent with 400.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, "
    "like Gecko) Chrome/90.0.4430.212 Safari/537.36";
// The test file is practically endless; a client stops reading long before.
constexpr size_t kFileBytes = size_t(4) << 30;
// A stalled answer sends this much, then nothing for up to this long (scaled).
constexpr size_t kStallAfterBytes = 256 * 1024;
constexpr double kStallSecs = 120;

// Set by the signal handler or the standard-input watcher; every wait and body writer polls it so
// the server threads can be stopped and joined.
std::atomic<bool> gStopping{false};
// Multiplier from --time-scale for every pacing and wait: S scaled seconds last S × gScale real
// seconds, so at 0.1 a 120 s stall lasts 12 s.
double gScale = 1.0;

// One server from the command line, filled by parseListener; main owns it through Options, so
// handlers can hold references to it until the servers stop.
struct Listener {
    std::string kind; // "speedtest" or "file"
    std::string address;
    int port = 0;
    // 0 means unpaced; reserve is only called when this is positive.
    double rate = 0; // bytes per scaled second
    double latencyMs = 0;
    std::string mode = "ok";
    std::string to; // redirect target
    double lat = 0, lon = 0;
    // Server-list id; when empty, serverList uses 9000 plus the listener's position among the
    // speedtest listeners.
    std::string id;
    std::unique_ptr<httplib::Server> server;
    std::string name() const { return address + ":" + std::to_string(port); }

    // The rate is the server's line: every answer it sends at once shares it.
    Clock::time_point reserve(size_t bytes) {
        // Every answer in flight on this listener reserves under this lock, so concurrent bodies
        // split one rate instead of each getting it.
        std::lock_guard lock(paceMutex);
        const auto now = Clock::now();
        // An idle line banks no credit: time that passed while nothing was sent is dropped.
        if (nextFree < now) nextFree = now;
        const auto due = nextFree;
        // Pushes the line's next free time by bytes / rate × gScale seconds; 16384 bytes at rate
        // 1,000,000 and scale 0.1 add about 1.64 ms before the next chunk from any answer.
        nextFree += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(bytes) / rate * gScale));
        return due;
    }
    std::mutex paceMutex;
    Clock::time_point nextFree{};
};

struct Options {
    std::vector<std::unique_ptr<Listener>> listeners;
    std::string fileHost = "media.kivo.test";
    std::string filePath = "/samples/kivo-sample-video.mp4";
    // "missing" and "broken" change the answers; any other value serves them normally.
    std::string configMode = "ok";
    std::string logPath;
};

// Guards gLog, which every server's worker threads write.
std::mutex gLogMutex;
std::ofstream gLog;

void logLine(const Json& j) {
    std::lock_guard lock(gLogMutex);
    if (gLog.is_open()) {
        // Invalid UTF-8 from a request is replaced rather than thrown on; the flush lets a test
        // read each line while the host still runs.
        gLog << j.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
        gLog.flush();
    }
}

// Sleeps `secs` of scaled time, in short steps so a stop is seen; false when stopping.
bool sleepScaled(double secs) {
    // Real-time deadline: 120 scaled seconds at scale 0.05 end 6 s from now.
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(secs * gScale));
    while (Clock::now() < until) {
        if (gStopping) return false;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)));
    }
    // Also false when the stop came during the last step, so callers can tell an interrupted wait
    // from a finished one.
    return !gStopping;
}

std::string header(const httplib::Request& req, const char* name) {
    return req.has_header(name) ? req.get_header_value(name) : std::string();
}

// Logged as each request arrives, before it is answered; bodies later add an "end" line from
// sendBody.
Json requestRecord(const Listener& l, const httplib::Request& req) {
    return Json{{"event", "request"},
                {"listener", l.name()},
                {"kind", l.kind},
                {"method", req.method},
                {"target", req.target},
                {"path", req.path},
                {"host", header(req, "Host")},
                {"referer", header(req, "Referer")},
                {"userAgent", header(req, "User-Agent")}};
}

// A body of `total` bytes at the listener's rate; with `stall`, the first bytes and then silence.
void sendBody(httplib::Response& res, Listener& l, const std::string& target, size_t total, bool stall,
              const std::string& contentType) {
    // Shared by both callbacks, which outlive this call: the provider records progress and the
    // release callback logs it.
    auto sent = std::make_shared<size_t>(0);
    Listener* listener = &l;
    const std::string name = l.name();
    res.set_content_provider(
        total, contentType,
        [sent, listener, stall, total](size_t offset, size_t length, httplib::DataSink& sink) {
            // One 16 KiB block of filler, reused for every write of every body.
            static const std::string chunk(16 * 1024, 'k');
            // Once the first 256 KiB are out, the next call waits out the stall and returns false,
            // dropping the connection short of the declared length.
            if (stall && offset >= kStallAfterBytes) {
                sleepScaled(kStallSecs);
                return false;
            }
            // At most one block, what the server asks for, and what remains of the body.
            size_t n = std::min({length, chunk.size(), total - offset});
            // Ends exactly at the stall point: 256 KiB is 16 blocks, so the 16th write ends at
            // 262144 and the next call stalls.
            if (stall) n = std::min(n, kStallAfterBytes - offset);
            // Waits for this line's turn in 5 ms steps and gives up when stopping.
            if (listener->rate > 0) {
                const auto due = listener->reserve(n);
                while (Clock::now() < due) {
                    if (gStopping) return false;
                    std::this_thread::sleep_for(
                        std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(5)));
                }
            }
            // A failed write means the client went away; false ends the body as incomplete.
            if (gStopping || !sink.write(chunk.data(), n)) return false;
            *sent = offset + n;
            return true;
        },
        [sent, name, target](bool success) {
            // "complete" is false for a body cut short (client gone, stall, stop); "sent" tells
            // how far the client read.
            logLine(Json{{"event", "end"},
                         {"listener", name},
                         {"target", target},
                         {"sent", *sent},
                         {"complete", success}});
        });
}

// Names every speedtest listener in command-line order and skips file hosts.
std::string serverList(const Options& o) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n<servers>\n";
    int n = 0;
    for (const auto& l : o.listeners) {
        if (l->kind != "speedtest") continue;
        ++n;
        // With two speedtest listeners and no id options, the ids are 9001 and 9002.
        const std::string id = l->id.empty() ? std::to_string(9000 + n) : l->id;
        xml << "<server url=\"http://" << l->name() << "/speedtest/upload.php\" lat=\"" << l->lat
            << "\" lon=\"" << l->lon << "\" name=\"Kivo Lab " << n
            << "\" country=\"Kivo\" cc=\"KV\" sponsor=\"Kivo Speed " << n << "\" id=\"" << id << "\" host=\""
            << l->name() << "\" />\n";
    }
    xml << "</servers>\n</settings>\n";
    return xml.str();
}

// Only the client ip varies, echoed from the connection's remote address; every other value is
// fixed.
std::string configDocument(const httplib::Request& req) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n"
        << "<client ip=\"" << req.remote_addr
        << "\" lat=\"22.3\" lon=\"114.2\" isp=\"Kivo Lab\" isprating=\"3.7\" "
        << "rating=\"0\" ispdlavg=\"0\" ispulavg=\"0\" loggedin=\"0\" country=\"KV\" />\n"
        << "<server-config threadcount=\"4\" ignoreids=\"\" notonmap=\"\" forcepingid=\"\" "
           "preferredserverid=\"\"/>\n"
        << "<download testlength=\"10\" initialtest=\"250K\" mintestsize=\"250K\" threadsperurl=\"4\"/>\n"
        << "<upload testlength=\"10\" ratio=\"5\" initialtest=\"0\" mintestsize=\"32K\" threads=\"2\" "
           "maxchunksize=\"512K\" "
           "maxchunkcount=\"50\" threadsperurl=\"4\"/>\n"
        << "</settings>\n";
    return xml.str();
}

// Registers one catch-all GET handler; first marks the listener that also serves the configuration
// and the server list.
void serveSpeedtest(Listener& l, const Options& o, bool first) {
    auto& s = *l.server;
    s.Get(".*", [&l, &o, first](const httplib::Request& req, httplib::Response& res) {
        logLine(requestRecord(l, req));
        const std::string& path = req.path;
        // On the other speedtest listeners these paths fall through to the final 404.
        if (first && (path == "/speedtest-config.php" || path == "/speedtest-servers-static.php")) {
            if (o.configMode == "missing") {
                res.status = 404;
                res.set_content("not found", "text/plain");
            } else if (o.configMode == "broken") {
                // Status 200 with a truncated document.
                res.set_content("<settings><client", "application/xml");
            } else {
                res.set_content(path == "/speedtest-config.php" ? configDocument(req) : serverList(o),
                                "application/xml");
            }
            return;
        }
        if (path == "/speedtest/latency.txt") {
            // The wait is per request in scaled time: latency=40 at scale 0.5 waits 20 ms before
            // answering.
            sleepScaled(l.latencyMs / 1000);
            res.set_content("test=test\n", "text/plain");
            return;
        }
        int w = 0, h = 0;
        // Only square sizes up to 4000 are served: random350x350.jpg gives 350 × 350 × 2 = 245,000
        // bytes, and anything else falls through to the 404.
        if (std::sscanf(path.c_str(), "/speedtest/random%dx%d.jpg", &w, &h) == 2 && w > 0 && w == h &&
            w <= 4000) {
            // About the size of the network's own test images.
            const size_t size = size_t(w) * size_t(h) * 2;
            // Declares the length but sends nothing: the provider sits out the stall and then
            // aborts.
            if (l.mode == "timeout") {
                res.set_content_provider(size, "image/jpeg", [](size_t, size_t, httplib::DataSink&) {
                    sleepScaled(kStallSecs);
                    return false;
                });
                return;
            }
            sendBody(res, l, req.target, size, false, "image/jpeg");
            return;
        }
        res.status = 404;
        res.set_content("not found", "text/plain");
    });
}

void serveFile(Listener& l, const Options& o) {
    l.server->Get(".*", [&l, &o](const httplib::Request& req, httplib::Response& res) {
        logLine(requestRecord(l, req));
        // Only the file's own site, reached as a browser would.
        if (req.path != o.filePath || header(req, "Host") != o.fileHost ||
            header(req, "Referer") != "http://" + o.fileHost + o.filePath ||
            header(req, "User-Agent") != kUserAgent) {
            // A wrong path gets 404; the right path with a wrong Host, Referer or User-Agent gets
            // 400. Host must be the file's host name exactly, with no port.
            res.status = req.path != o.filePath ? 404 : 400;
            res.set_content("unexpected request", "text/plain");
            return;
        }
        if (l.mode == "404") {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        if (l.mode == "redirect") {
            res.set_redirect("http://" + (l.to.empty() ? std::string("127.0.0.1") : l.to) + o.filePath, 302);
            return;
        }
        // 4 GiB, which a client never finishes; in stall mode the body is cut after 256 KiB.
        sendBody(res, l, req.target, kFileBytes, l.mode == "stall", "video/mp4");
    });
}

bool parseEndpoint(const std::string& text, std::string& address, int& port) {
    // The last colon splits, so everything before it is the address.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    address = text.substr(0, colon);
    port = std::atoi(text.c_str() + colon + 1);
    return !address.empty() && port >= 0 && port <= 65535;
}

// The first comma-separated part is the endpoint; the rest are key=value options applied in order,
// so a repeated key overrides an earlier one. Stops at the first bad part with error set.
bool parseListener(const std::string& kind, const std::string& text, Listener& l, std::string& error) {
    l.kind = kind;
    std::stringstream parts(text);
    std::string part;
    bool firstPart = true;
    while (std::getline(parts, part, ',')) {
        if (firstPart) {
            firstPart = false;
            if (!parseEndpoint(part, l.address, l.port)) {
                error = "bad address " + part;
                return false;
            }
            continue;
        }
        const auto eq = part.find('=');
        const std::string k = part.substr(0, eq);
        // A key with no '=' gets an empty value, so a bare "mode" then fails the mode check.
        const std::string v = eq == std::string::npos ? std::string() : part.substr(eq + 1);
        if (k == "rate") {
            l.rate = std::atof(v.c_str());
        } else if (k == "latency") {
            l.latencyMs = std::atof(v.c_str());
        } else if (k == "mode") {
            l.mode = v;
        } else if (k == "to") {
            l.to = v;
        } else if (k == "lat") {
            l.lat = std::atof(v.c_str());
        } else if (k == "lon") {
            l.lon = std::atof(v.c_str());
        } else if (k == "id") {
            l.id = v;
        } else {
            error = "unknown option " + k;
            return false;
        }
    }
    // Checked once after every option has been read, against the modes this kind handles.
    const bool speedtest = kind == "speedtest";
    if ((speedtest && l.mode != "ok" && l.mode != "timeout") ||
        (!speedtest && l.mode != "ok" && l.mode != "404" && l.mode != "stall" && l.mode != "redirect")) {
        error = "unknown mode " + l.mode;
        return false;
    }
    return true;
}

// Only stores the atomic flag; main's poll loop does the shutting down.
void stop(int) {
    gStopping = true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    bool exitWithStdin = false;
    // Every flag but --exit-with-stdin takes the next argument; any error goes to standard error
    // and exits 2 before anything is bound.
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--exit-with-stdin") {
            exitWithStdin = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "missing value of " << flag << "\n";
            return 2;
        }
        const std::string value = argv[++i];
        std::string error;
        if (flag == "--speedtest" || flag == "--file") {
            auto l = std::make_unique<Listener>();
            if (!parseListener(flag.substr(2), value, *l, error)) {
                std::cerr << error << "\n";
                return 2;
            }
            o.listeners.push_back(std::move(l));
        } else if (flag == "--file-url") {
            const std::string prefix = "http://";
            const auto slash = value.find('/', prefix.size());
            if (value.rfind(prefix, 0) != 0 || slash == std::string::npos) {
                std::cerr << "the file URL must be http://HOST/PATH\n";
                return 2;
            }
            o.fileHost = value.substr(prefix.size(), slash - prefix.size());
            o.filePath = value.substr(slash);
        } else if (flag == "--config-mode") {
            o.configMode = value;
        } else if (flag == "--time-scale") {
            gScale = std::atof(value.c_str());
            // A zero, negative or unparsable scale falls back to real time.
            if (!(gScale > 0)) gScale = 1;
        } else if (flag == "--log") {
            o.logPath = value;
        } else {
            std::cerr << "unknown option " << flag << "\n";
            return 2;
        }
    }
    if (o.listeners.empty()) {
        std::cerr << "usage: kivo-speedhost (--speedtest ADDR:PORT[,...] | --file ADDR:PORT[,...])... "
                     "[--file-url URL] [--config-mode MODE] [--time-scale S] [--log FILE]\n";
        return 2;
    }
    // Append mode, so several runs add to one log; without --log, logLine writes nothing.
    if (!o.logPath.empty()) gLog.open(o.logPath, std::ios::app);

    bool firstSpeedtest = true;
    for (auto& l : o.listeners) {
        l->server = std::make_unique<httplib::Server>();
        // 32 workers per server, so many paced or stalled bodies can be in flight at once.
        l->server->new_task_queue = [] { return new httplib::ThreadPool(32); };
        // One request per connection.
        l->server->set_keep_alive_max_count(1);
        if (l->kind == "speedtest") {
            serveSpeedtest(*l, o, firstSpeedtest);
            firstSpeedtest = false;
        } else {
            serveFile(*l, o);
        }
        // Handlers are registered before binding; name() prints the bound port, whether ephemeral
        // or given.
        if (l->port == 0) {
            l->port = l->server->bind_to_any_port(l->address);
        } else if (!l->server->bind_to_port(l->address, l->port)) {
            // Reports a failed bind the way bind_to_any_port does, so both cases reach the check
            // below.
            l->port = -1;
        }
        if (l->port <= 0) {
            std::cerr << "cannot listen on " << l->address << "\n";
            return 1;
        }
        // Printed in command-line order after each bind, so a test can learn ephemeral ports; endl
        // flushes through a pipe.
        std::cout << "listening " << l->name() << std::endl;
    }
    // Installed after binding; ignoring SIGPIPE makes a write to a closed connection fail instead
    // of ending the process.
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::thread> threads;
    for (auto& l : o.listeners)
        threads.emplace_back([&l] { l->server->listen_after_bind(); });
    std::cout << "ready" << std::endl;
    if (exitWithStdin) {
        std::thread([] {
            char buffer[256];
            // Reads and discards until end of file or an error, then asks for the stop.
            while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
            }
            gStopping = true;
        }).detach();
    }
    while (!gStopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Stopping each server makes its listen_after_bind return, so the threads can be joined.
    for (auto& l : o.listeners)
        l->server->stop();
    for (auto& t : threads)
        t.join();
    return 0;
}
