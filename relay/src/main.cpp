// verbisle-relay: carries the app's built-in models to their providers.
#include "relay_server.h"

#include <csignal>
#include <cstring>
#include <iostream>

namespace {
const char *kUsage = "Usage: verbisle-relay --config <file.json>\n"
                     "Provider keys and the client token secret come from the environment\n"
                     "variables that the file names.\n";
} // namespace

// --config consumes the next argument, and a trailing --config with no value falls through to the
// usage error; any unrecognized argument exits with 2.
int main(int argc, char *argv[]) {
    std::string configPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
            configPath = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (configPath.empty()) {
        std::cerr << kUsage;
        return 2;
    }

    // The serving threads inherit the mask; this thread takes the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Ignored so that writing to a closed socket returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        RelayConfig config = RelayConfig::load(configPath, RelayConfig::processEnvironment());
        // Copied because config is moved into the server below.
        const std::string address = config.listenAddress;
        RelayServer::Options options;
        options.accessLog = &std::cout;
        options.problemLog = &std::cerr;
        RelayServer server(std::move(config), options);
        server.start();
        std::cerr << "verbisle-relay: listening on " << address << ":" << server.port() << ", "
                  << server.quotaStoreDescription() << std::endl;
        int received = 0;
        // Blocks until SIGINT or SIGTERM arrives, then stops the server before returning 0.
        sigwait(&stopSignals, &received);
        server.stop();
    } catch (const std::exception &e) {
        std::cerr << "verbisle-relay: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
