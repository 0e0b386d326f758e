// kivo-devbackend --settings FILE [--data FILE] [--port N] [--ntp-port N] [--exit-with-stdin]
// Serves the backend's API on 127.0.0.1; port 0 (the default) takes an ephemeral port. The first line
// on standard output is "listening 127.0.0.1:PORT". With --ntp-port it also answers SNTP on that UDP
// port of 127.0.0.1 (0: an ephemeral one), whose clock /_control/clock shifts, and first prints
// "time server 127.0.0.1:PORT". With --exit-with-stdin it stops when its standard
// input closes, so a test that dies takes its backend with it.
#include "Backend.h"
#include "SubscribeRoutes.h"
#include "TimeServer.h"

#include <csignal>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <thread>

namespace {
httplib::Server* gServer = nullptr;
devbackend::Backend* gBackend = nullptr;
void stop(int) {
    if (gBackend) gBackend->setStopping();
    if (gServer) gServer->stop();
}
} // namespace

int main(int argc, char** argv) {
    std::string settingsPath;
    std::string dataPath = KIVO_DEVBACKEND_DATA;
    int port = 0;
    int ntpPort = -1;
    bool exitWithStdin = false;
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
        if (flag == "--settings") {
            settingsPath = value;
        } else if (flag == "--data") {
            dataPath = value;
        } else if (flag == "--port") {
            port = std::atoi(value.c_str());
        } else if (flag == "--ntp-port") {
            ntpPort = std::atoi(value.c_str());
        } else {
            std::cerr << "unknown option " << flag << "\n";
            return 2;
        }
    }
    if (settingsPath.empty()) {
        std::cerr << "usage: kivo-devbackend --settings FILE [--data FILE] [--port N] [--ntp-port N] "
                     "[--exit-with-stdin]\n";
        return 2;
    }
    devbackend::Settings settings;
    try {
        settings = devbackend::loadSettings(settingsPath);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    std::ifstream dataFile(dataPath);
    const auto data = devbackend::Json::parse(dataFile, nullptr, false);
    if (!data.is_object()) {
        std::cerr << "demo data " << dataPath << " is not a JSON object\n";
        return 2;
    }

    devbackend::Backend backend(std::move(settings), data);
    devbackend::registerRoutes(backend);
    devbackend::registerSubscribeRoutes(backend);
    devbackend::TimeServer timeServer;
    if (ntpPort >= 0) {
        const int boundNtp = timeServer.start(ntpPort);
        if (boundNtp <= 0) {
            std::cerr << "cannot answer time requests on 127.0.0.1:" << ntpPort << "\n";
            return 1;
        }
        backend.setTimeServer(&timeServer);
        ntpPort = boundNtp;
    }

    httplib::Server server;
    gServer = &server;
    gBackend = &backend;
    // Hanging test requests hold a worker each; keep enough for the rest.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Plain SO_REUSEADDR (the library's default is SO_REUSEPORT alone): a fixed port whose earlier
    // server left connections in TIME_WAIT can be bound again at once, and never by two servers.
    server.set_socket_options([](socket_t sock) {
        const int one = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    });
    auto handler = [&](const httplib::Request& req, httplib::Response& res) { backend.handle(req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);

    int bound = port;
    if (port == 0) {
        bound = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        bound = -1;
    }
    if (bound <= 0) {
        std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    std::cout << "listening 127.0.0.1:" << bound << std::endl;
    if (ntpPort > 0) std::cout << "time server 127.0.0.1:" << ntpPort << std::endl;
    std::thread stdinWatch;
    if (exitWithStdin) {
        stdinWatch = std::thread([&server, &backend] {
            char buffer[256];
            while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
            }
            backend.setStopping();
            server.stop();
        });
        stdinWatch.detach();
    }
    server.listen_after_bind();
    backend.releaseAll();
    return 0;
}
