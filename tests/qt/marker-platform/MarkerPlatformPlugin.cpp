// A library that Qt takes for the platform plugin "marker": its metadata names the platform
// plugin interface, so a program told to use the platform "marker" from this library's folder
// loads it. It is no platform (Qt then gives up), but the moment it is loaded it says so on
// standard error, with the account it runs as: the line a test looks for to tell whether a
// program let its command line choose the code it loads.
#include <unistd.h>

#include <QObject>
#include <cstdio>

namespace {

struct AnnounceLoad {
    AnnounceLoad() {
        (void)std::fprintf(stderr, "marker platform plugin loaded, uid %u\n",
                           static_cast<unsigned>(::getuid()));
    }
};
const AnnounceLoad announce;

}  // namespace

class MarkerPlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "MarkerPlatformPlugin.json")
};

#include "MarkerPlatformPlugin.moc"
