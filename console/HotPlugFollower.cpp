#include "HotPlugFollower.h"

#include <QString>

#include "HotPlugMonitor.h"
#include "UnitVelorn.h"
#include "WindowMenus.h"

THotPlugFollower::THotPlugFollower(TfrmG2USBInterface& window, THotPlugMonitor& monitor)
    : QObject(&window), Window(window) {
  connect(&monitor, &THotPlugMonitor::G2Unplugged, this, &THotPlugFollower::OnUnplugged);
  connect(&monitor, &THotPlugMonitor::G2PluggedIn, this, [this] { OnPluggedIn(); });
}

void THotPlugFollower::OnUnplugged(const QString& devNode) {
  // After the running action, whose transfer fails meanwhile: the link is not closed under it.
  Window.RunHandler([this, devNode] { CloseUnplugged(devNode); });
}

void THotPlugFollower::CloseUnplugged(const QString& devNode) {
  TG2USBInterface* g2 = Window.G2USB.get();
  if (g2 == nullptr || !g2->GetUSBActive() || g2->Device == nullptr) return;
  // Another G2 leaving is not ours to follow.
  if (!devNode.isEmpty() && g2->Device->bus != nullptr) {
    const QString node =
        QStringLiteral("/%1/%2").arg(QString::fromLocal8Bit(g2->Device->bus->dirname),
                                     QString::fromLocal8Bit(g2->Device->filename));
    if (!devNode.endsWith(node)) return;
  }
  // The handle of a vanished device is only good for closing; nothing stays claimed, since
  // every transfer releases the interface it claimed.
  g2->CloseDevice();
  Window.Menus->SetUnplugged(true);
}

void THotPlugFollower::OnPluggedIn() {
  const TG2USBInterface* g2 = Window.G2USB.get();
  if (g2 != nullptr && g2->GetUSBActive()) return;  // one G2 at a time, as at the start
  Window.Menus->miReconnectClick();
}
