#include "LinkDoor.h"

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>
#include <utility>

namespace {

// The panel's fields of a variation; the morph parameters stay with the link.
TVariation PanelCopy(const TVariation& v) {
  TVariation copy;
  copy.PatchVolume = v.PatchVolume;
  copy.VolumeAux = v.VolumeAux;
  copy.GlideType = v.GlideType;
  copy.GlideSpeed = v.GlideSpeed;
  copy.Bend = v.Bend;
  copy.BendRange = v.BendRange;
  copy.VibratoMod = v.VibratoMod;
  copy.VibratoDepth = v.VibratoDepth;
  copy.VibratoRate = v.VibratoRate;
  copy.Arpeggiator = v.Arpeggiator;
  copy.ArpSpeed = v.ArpSpeed;
  copy.ArpDirection = v.ArpDirection;
  copy.OctaveShift = v.OctaveShift;
  copy.SustainPedal = v.SustainPedal;
  copy.ArpOctaves = v.ArpOctaves;
  return copy;
}

}  // namespace

// ---- The worker's side ----

void TLinkSide::TBatch::Add(const std::string& line) {
  if (!line.empty() && line.find_first_not_of('=') == std::string::npos) {
    RuleLength = line.size();
  } else {
    if (RuleLength != 0 && line.size() == RuleLength) LastTitle = line;
    RuleLength = 0;
  }
  Lines.push_back(line);
}

TLinkSide::TLinkSide(TLinkDoor& door, TLibUsb& usb) : Door(door), Gate(usb) {
  Gate.BeforeTransfer = [this] { FlushLog(); };
  Gate.StopRequested = [this] { return StopRequested(); };
}

bool TLinkSide::StopRequested() const {
  return !RunningKept && !Holding && RunningId < Door.StopBelow.load();
}

void TLinkSide::FlushLog() {
  if (Batch.Lines.empty()) return;
  Door.Post([door = &Door, lines = std::move(Batch.Lines), title = Batch.LastTitle] {
    if (door->OnLines) door->OnLines(lines, title);
  });
  Batch.Lines.clear();
}

void TLinkSide::WaitUntil(std::chrono::steady_clock::time_point until) {
  FlushLog();
  // In short steps, so that a Stop is heard within one.
  while (!StopRequested() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(10), until - std::chrono::steady_clock::now()));
}

void TLinkSide::SetContext(const QString& context) {
  FlushLog();
  Door.Post([door = &Door, context] {
    if (door->OnContext) door->OnContext(context);
  });
}

void TLinkSide::Reopen() {
  LinkActions.reset();
  Link.reset();
  Gate.Reset();
  Link = std::make_unique<TG2USBInterface>(Gate);
  Link->LogLines = &Batch;
  // A decoded patch shows at once, as the exchange goes on.
  Link->OnPatchUpdate = [this](TG2USBInterface*, int slot) { SendView(slot); };
  LinkActions = std::make_unique<TConsoleActions>(*Link, Batch);
  LinkActions->HoldStop = [this](bool holding) { Holding = holding; };
  LinkActions->Open();
}

bool TLinkSide::CloseIfAt(const std::vector<QString>& nodes) {
  if (!Link || !Link->GetUSBActive() || Link->Device == nullptr) return false;
  const QString node =
      Link->Device->bus != nullptr
          ? QStringLiteral("/%1/%2").arg(QString::fromLocal8Bit(Link->Device->bus->dirname),
                                         QString::fromLocal8Bit(Link->Device->filename))
          : QString();
  // An empty node stands for any G2.
  const bool ours = std::any_of(nodes.begin(), nodes.end(), [&](const QString& n) {
    return n.isEmpty() || node.isEmpty() || n.endsWith(node);
  });
  if (!ours) return false;
  // The handle of a vanished device is only good for closing; nothing stays claimed, since
  // every transfer releases the interface it claimed.
  Link->CloseDevice();
  return true;
}

void TLinkSide::SendView(int updatedSlot) {
  FlushLog();
  auto view = std::make_shared<TLinkView>();
  view->UpdatedSlot = updatedSlot;
  if (Link) {
    const TG2USBInterface& g2 = *Link;
    view->Active = g2.GetUSBActive() && g2.Device != nullptr;
    if (view->Active) {
      if (g2.Device->bus != nullptr) view->Bus = g2.Device->bus->dirname;
      view->Device = g2.Device->filename;
    }
    const TPerformanceSettings* perf = g2.PerformanceSettings.get();
    for (size_t slot = 0; slot < 4; ++slot) {
      TSlotView& shown = view->Slots[slot];
      if (perf != nullptr && perf->Slots[slot]) {
        shown.HasName = true;
        shown.Name = perf->Slots[slot]->PatchName;
      }
      view->Downloads[slot] = g2.DownloadedPatches[slot];
      const TPatch* patch = g2.Patches[slot].get();
      if (patch == nullptr) continue;
      shown.HasPatch = true;
      if (patch->PatchDescription) shown.ActiveVariation = patch->PatchDescription->ActiveVariation;
      if (!patch->PatchSettings) continue;
      shown.HasSettings = true;
      for (const auto& v : patch->PatchSettings->Variations)
        shown.Variations.push_back(v ? std::optional<TVariation>(PanelCopy(*v)) : std::nullopt);
    }
  }
  Door.Post([door = &Door, view] {
    if (door->OnView) door->OnView(view);
  });
}

void TLinkSide::Run(uint64_t id, bool kept, const std::function<void(TLinkSide&)>& command) {
  RunningId = id;
  RunningKept = kept;
  Holding = false;
  // Each command finds out for itself whether the G2 is there: a replayed one that went stays
  // open, and its next request fails with the library's error again.
  Gate.Reset();
  Batch.LastTitle.clear();
  TLinkDoor::TEnding ending;
  if (StopRequested()) {
    // Dropped by a Stop before it began; the window was told then.
    RunningId = 0;
    Door.Post([door = &Door, id] { door->Ended(id, {TLinkDoor::TEnd::Stopped, {}}); });
    return;
  }
  {
    try {
      command(*this);
    } catch (const EStopRequested& stopped) {
      // One line says so; the device stays open.
      Batch.Add(std::string("ERROR : ") + stopped.what());
      ending = {TLinkDoor::TEnd::Stopped, stopped.what()};
    } catch (const EDeviceGone& gone) {
      // Told with the library's error; the G2 is closed when udev reports it gone.
      ending = {TLinkDoor::TEnd::Unplugged, Link ? Link->ErrorTextFor(-ENODEV) : gone.what()};
    } catch (const std::exception& error) {
      ending = {TLinkDoor::TEnd::Failed, error.what()};
    } catch (...) {
      ending = {TLinkDoor::TEnd::Failed, {}};
    }
  }
  // The library's error, where the link itself did not log it.
  if (Gate.TakeGoneUnlogged() && Link) Link->AddLog(Link->ErrorTextFor(-ENODEV), TLogLevel::Error);
  // A G2 that went at the command's last transfer is told as unplugged too.
  if (Gate.DeviceGone() && ending.End == TLinkDoor::TEnd::Done)
    ending = {TLinkDoor::TEnd::Unplugged, EDeviceGone().what()};
  SendView();
  RunningId = 0;
  Door.Post([door = &Door, id, ending] { door->Ended(id, ending); });
}

// ---- The window's side ----

TLinkDoor::TLinkDoor(TLibUsb& usb, QObject* parent)
    : QObject(parent), WorkerContext(new QObject), Side(new TLinkSide(*this, usb)) {
  Thread.setObjectName(QStringLiteral("velorn-usb"));
  WorkerContext->moveToThread(&Thread);
  QObject::connect(&Thread, &QThread::finished, WorkerContext, &QObject::deleteLater);
  Thread.start();
}

TLinkDoor::~TLinkDoor() {
  // Whatever runs ends at its next transfer; what waits is dropped.
  StopBelow = UINT64_MAX;
  {
    std::lock_guard<std::mutex> lock(QueueLock);
    Queue.clear();
  }
  // The link goes on its own thread, after the command under way.
  QMetaObject::invokeMethod(WorkerContext, [side = Side.get()] {
    side->LinkActions.reset();
    side->Link.reset();
  });
  Thread.quit();
  Thread.wait();
}

void TLinkDoor::Post(std::function<void()> event) {
  QMetaObject::invokeMethod(this, std::move(event), Qt::QueuedConnection);
}

void TLinkDoor::Submit(TCommand command) {
  const uint64_t id = NextId++;
  Open.emplace(id, TOpen{std::move(command.Done), command.Quiet, command.Kept});
  {
    std::lock_guard<std::mutex> lock(QueueLock);
    Queue.push_back({id, command.Kept, std::move(command.Run)});
  }
  QMetaObject::invokeMethod(
      WorkerContext, [this] { RunNext(); }, Qt::QueuedConnection);
}

void TLinkDoor::RunNext() {
  TQueued next;
  {
    std::lock_guard<std::mutex> lock(QueueLock);
    if (Queue.empty()) return;
    next = std::move(Queue.front());
    Queue.pop_front();
  }
  Post([this, id = next.Id] { Started(id); });
  Side->Run(next.Id, next.Kept, next.Run);
}

bool TLinkDoor::ShowsRunning() const {
  const auto open = Open.find(RunningId);
  return open != Open.end() && !open->second.Quiet;
}

void TLinkDoor::Started(uint64_t id) {
  RunningId = id;
  WorkerBusy = true;
  if (ShowsRunning() && OnStarted) OnStarted();
}

void TLinkDoor::Ended(uint64_t id, const TEnding& ending) {
  if (id == RunningId) RunningId = 0;
  WorkerBusy = false;
  if (const auto open = Open.find(id); open != Open.end()) End(open, ending);
  if (OnEnded) OnEnded();
  if (Busy()) return;
  for (const auto& listener : IdleListeners) listener();
  if (!Busy() && OnIdle) OnIdle();
}

void TLinkDoor::End(std::map<uint64_t, TOpen>::iterator open, const TEnding& ending) {
  const TDone done = std::move(open->second.Done);
  Open.erase(open);
  if (done) done(ending);
}

void TLinkDoor::Stop() {
  StopBelow = NextId;
  // The kept commands stay; the others are told now, the running one among them.
  std::vector<uint64_t> stopped;
  for (const auto& [id, open] : Open)
    if (!open.Kept) stopped.push_back(id);
  for (const uint64_t id : stopped) {
    if (const auto open = Open.find(id); open != Open.end())
      End(open, {TEnd::Stopped, EStopRequested().what()});
  }
  if (OnEnded) OnEnded();
}
