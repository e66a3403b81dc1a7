#include "sim/usb/EmulatedUnit.h"

#include <errno.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

namespace sim {

namespace {

constexpr uint8_t kCommandEndpoint = 0x02;
constexpr uint8_t kDataEndpoint = 0x81;
constexpr uint32_t kEndMarker = 0xFFFFFFFFu;

// Gate time of a set-up's gate index, in microseconds (0 outside 2..18).
int64_t GateMicroseconds(int index) {
  static const int64_t kTable[] = {50,     100,     200,     500,     1000,    2000,
                                   5000,   10000,   20000,   50000,   100000,  200000,
                                   500000, 1000000, 2000000, 5000000, 10000000};
  return index >= 2 && index <= 18 ? kTable[index - 2] : 0;
}

void PutLe32(uint8_t* to, uint32_t value) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

// Device, configuration, interface 0 and its two bulk endpoints (0x81 IN,
// 0x02 OUT), as the kernel exposes them in sysfs "descriptors".
std::string Descriptors(uint16_t vendor, uint16_t product) {
  const std::vector<uint8_t> bytes = {
      // device
      0x12, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x40, uint8_t(vendor & 0xFF), uint8_t(vendor >> 8),
      uint8_t(product & 0xFF), uint8_t(product >> 8), 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
      // configuration, 32 bytes in all
      0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,
      // interface 0, two endpoints, vendor class
      0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00,
      // bulk IN 0x81 and bulk OUT 0x02, 512 bytes
      0x07, 0x05, 0x81, 0x02, 0x00, 0x02, 0x00, 0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00};
  return Hex(bytes);
}

}  // namespace

// One URB that libusb submitted: the client's usbdevfs_urb and its buffer,
// copied into this process by umockdev.
struct EmulatedUnit::Urb {
  UMockdevIoctlData* data = nullptr;
  std::chrono::steady_clock::time_point submitted;
  size_t readIndex = 0;

  ~Urb() {
    if (data) umockdev_ioctl_data_unref(data);
  }
  usbdevfs_urb* Get() const { return reinterpret_cast<usbdevfs_urb*>(data->data); }
  uint8_t* Buffer() const { return static_cast<uint8_t*>(Get()->buffer); }
};

// ---------------------------------------------------------------- test side

EmulatedUnit::EmulatedUnit(UnitConfig config) : config_(config) {}
EmulatedUnit::~EmulatedUnit() = default;

void EmulatedUnit::StreamCounts(uint32_t firstCount, int endAt) {
  std::lock_guard lock(mutex_);
  firstCount_ = firstCount;
  endAt_ = endAt;
}

void EmulatedUnit::SendAfterStop(int counts, bool endMarker) {
  std::lock_guard lock(mutex_);
  afterStopConfig_ = counts;
  afterStopMarker_ = endMarker;
}

void EmulatedUnit::SetRealTime(bool realTime) {
  std::lock_guard lock(mutex_);
  realTime_ = realTime;
}

void EmulatedUnit::SetSkyCounts(uint32_t mean) {
  std::lock_guard lock(mutex_);
  skyMean_ = mean;
}

void EmulatedUnit::SetLightPath(std::function<bool()> open) {
  std::lock_guard lock(mutex_);
  lightPath_ = std::move(open);
}

std::chrono::milliseconds EmulatedUnit::ReapWait() const {
  std::lock_guard lock(mutex_);
  if (!realTime_ || !counting_ || !done_.empty() || pending_.empty()) return {};
  const auto due = CountsDue(pending_.front()->Get()->buffer_length / 4);
  const auto now = std::chrono::steady_clock::now();
  if (due <= now) return {};
  return std::min(std::chrono::milliseconds(20),
                  std::chrono::ceil<std::chrono::milliseconds>(due - now));
}

std::chrono::steady_clock::time_point EmulatedUnit::CountsDue(int counts) const {
  const int64_t gate = GateMicroseconds(gateIndex_);
  return countStart_ + std::chrono::microseconds(gate * (int64_t(nextIndex_) + counts));
}

void EmulatedUnit::SetSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

void EmulatedUnit::SetAnswerDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  answerDelay_ = delay;
}

UnitConfig EmulatedUnit::Config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void EmulatedUnit::SetClaimFails(bool fails) {
  std::lock_guard lock(mutex_);
  config_.claimFails = fails;
}

void EmulatedUnit::StallNext(uint8_t endpoint) {
  std::lock_guard lock(mutex_);
  stallNext_.push_back(endpoint);
}

void EmulatedUnit::ShortNext(uint8_t endpoint) {
  std::lock_guard lock(mutex_);
  shortNext_.push_back(endpoint);
}

void EmulatedUnit::PlugIn() {
  std::lock_guard lock(mutex_);
  // Power comes back: the firmware starts afresh, as it is scripted.
  unplugged_ = false;
  counting_ = false;
  stopped_ = false;
  identityPending_ = false;
  claimed_ = false;
  nextIndex_ = 0;
  afterStop_ = 0;
  done_.clear();
}

bool EmulatedUnit::Unplugged() const {
  std::lock_guard lock(mutex_);
  return unplugged_;
}

void EmulatedUnit::Unplug() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  counting_ = false;
  claimed_ = false;
  for (auto& urb : pending_) {
    urb->Get()->status = -ESHUTDOWN;
    urb->Get()->actual_length = 0;
    reads_[urb->readIndex].waited = std::chrono::steady_clock::now() - urb->submitted;
    done_.push_back(std::move(urb));
  }
  pending_.clear();
}

std::vector<OutTransfer> EmulatedUnit::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<InTransfer> EmulatedUnit::Reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::vector<uint8_t> EmulatedUnit::ClearedHalts() const {
  std::lock_guard lock(mutex_);
  return clearedHalts_;
}

int EmulatedUnit::Claims() const {
  std::lock_guard lock(mutex_);
  return claims_;
}

int EmulatedUnit::Releases() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

bool EmulatedUnit::Claimed() const {
  std::lock_guard lock(mutex_);
  return claimed_;
}

void EmulatedUnit::ClearLog() {
  std::lock_guard lock(mutex_);
  commands_.clear();
  reads_.clear();
  clearedHalts_.clear();
}

// ------------------------------------------------------------- handler side

namespace {

bool TakeFault(std::vector<uint8_t>& faults, uint8_t endpoint) {
  auto it = std::find(faults.begin(), faults.end(), endpoint);
  if (it == faults.end()) return false;
  faults.erase(it);
  return true;
}

// Resolves the 32-bit value the ioctl argument points to.
UMockdevIoctlData* ResolveUint(UMockdevIoctlClient* client) {
  return umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(uint32_t),
                                     nullptr);
}

}  // namespace

bool EmulatedUnit::HandleIoctl(void* clientPtr) {
  auto* client = static_cast<UMockdevIoctlClient*>(clientPtr);
  const gulong request = umockdev_ioctl_client_get_request(client);
  if (unplugged_) {
    // What was in flight when the unit went can still be reaped, nothing else.
    if ((request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) && !done_.empty())
      Reap(client);
    else
      umockdev_ioctl_client_complete(client, -1, ENODEV);
    return true;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = ResolveUint(client);
      if (!caps) return false;
      const uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
      std::memcpy(caps->data, &value, sizeof value);
      umockdev_ioctl_data_unref(caps);
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    }
    case USBDEVFS_CLAIMINTERFACE: {
      ++claims_;
      if (config_.claimFails) {
        umockdev_ioctl_client_complete(client, -1, EBUSY);
      } else {
        claimed_ = true;
        umockdev_ioctl_client_complete(client, 0, 0);
      }
      return true;
    }
    case USBDEVFS_RELEASEINTERFACE:
      ++releases_;
      claimed_ = false;
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_CLEAR_HALT: {
      UMockdevIoctlData* endpoint = ResolveUint(client);
      if (!endpoint) return false;
      uint32_t value = 0;
      std::memcpy(&value, endpoint->data, sizeof value);
      umockdev_ioctl_data_unref(endpoint);
      clearedHalts_.push_back(static_cast<uint8_t>(value));
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    }
    case USBDEVFS_SUBMITURB:
      Submit(client);
      return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
      Reap(client);
      return true;
    case USBDEVFS_DISCARDURB:
      Discard(client);
      return true;
    default:
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return true;
  }
}

void EmulatedUnit::Submit(void* clientPtr) {
  auto* client = static_cast<UMockdevIoctlClient*>(clientPtr);
  auto urb = std::make_unique<Urb>();
  urb->data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                          sizeof(usbdevfs_urb), nullptr);
  if (!urb->data) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  usbdevfs_urb* u = urb->Get();
  if (u->buffer_length > 0) {
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
        urb->data, offsetof(usbdevfs_urb, buffer), u->buffer_length, nullptr);
    if (buffer) umockdev_ioctl_data_unref(buffer);  // the URB keeps it
  }
  urb->submitted = std::chrono::steady_clock::now();
  u->status = 0;
  u->actual_length = 0;

  if (u->endpoint == kCommandEndpoint) {
    commands_.push_back({std::vector<uint8_t>(urb->Buffer(), urb->Buffer() + u->buffer_length)});
    if (TakeFault(stallNext_, kCommandEndpoint)) {
      u->status = -EPIPE;
    } else {
      u->actual_length = u->buffer_length;
      if (TakeFault(shortNext_, kCommandEndpoint)) --u->actual_length;
      ApplyCommand(urb->Buffer(), u->buffer_length);
    }
    done_.push_back(std::move(urb));
  } else if (u->endpoint == kDataEndpoint) {
    urb->readIndex = reads_.size();
    reads_.push_back({u->buffer_length, false, {}});
    if (ServeIn(*urb)) {
      done_.push_back(std::move(urb));
    } else {
      pending_.push_back(std::move(urb));
    }
  } else {
    umockdev_ioctl_client_complete(client, -1, ENOENT);
    return;
  }
  umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUnit::Reap(void* clientPtr) {
  auto* client = static_cast<UMockdevIoctlClient*>(clientPtr);
  // Answers that were held back for a delay may be due by now.
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (ServeIn(**it)) {
      done_.push_back(std::move(*it));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  if (done_.empty()) {
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return;
  }
  std::unique_ptr<Urb> urb = std::move(done_.front());
  done_.erase(done_.begin());
  UMockdevIoctlData* pointer =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*), nullptr);
  if (!pointer) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  umockdev_ioctl_data_set_ptr(pointer, 0, urb->data);
  umockdev_ioctl_data_unref(pointer);
  umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUnit::Discard(void* clientPtr) {
  auto* client = static_cast<UMockdevIoctlClient*>(clientPtr);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  gulong address = 0;
  std::memcpy(&address, arg->data, sizeof address);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if ((*it)->data->client_addr != address) continue;
    Urb& urb = **it;
    urb.Get()->status = -ENOENT;
    urb.Get()->actual_length = 0;
    reads_[urb.readIndex].waited = std::chrono::steady_clock::now() - urb.submitted;
    done_.push_back(std::move(*it));
    pending_.erase(it);
    umockdev_ioctl_client_complete(client, 0, 0);
    return;
  }
  umockdev_ioctl_client_complete(client, -1, EINVAL);
}

void EmulatedUnit::ApplyCommand(const uint8_t* bytes, int length) {
  if (length < 1) return;
  switch (bytes[0]) {
    case 0x01:  // set-up
      if (length > 1) gateIndex_ = bytes[1];
      counting_ = false;
      stopped_ = false;
      break;
    case 0x07:  // reset
      counting_ = false;
      stopped_ = false;
      break;
    case 0x03:  // start counting
      counting_ = true;
      stopped_ = false;
      nextIndex_ = 0;
      countStart_ = std::chrono::steady_clock::now();
      break;
    case 0x04:  // stop counting
      counting_ = false;
      stopped_ = true;
      afterStop_ = afterStopConfig_;
      break;
    case 0x08:  // identity
      identityPending_ = true;
      break;
    default:
      break;
  }
}

void EmulatedUnit::FillCounts(uint8_t* buffer, int length) {
  for (int offset = 0; offset + 4 <= length; offset += 4) {
    if (!counting_) {
      PutLe32(buffer + offset, 0);
      continue;
    }
    const bool end = endAt_ >= 0 && nextIndex_ == static_cast<uint32_t>(endAt_);
    PutLe32(buffer + offset, end ? kEndMarker : NextCount());
    ++nextIndex_;
    if (end) counting_ = false;  // silent after the end marker
  }
}

uint32_t EmulatedUnit::NextCount() {
  if (skyMean_ == 0) return firstCount_ + nextIndex_;
  // A sky: a slow swell over a quarter of an hour, with photon noise.
  const double seconds = double(GateMicroseconds(gateIndex_)) * nextIndex_ * 1e-6;
  const bool light = !lightPath_ || lightPath_();
  const double sky = light ? skyMean_ : std::max(1.0, skyMean_ / 50.0);
  const double mean = sky * (1.0 + 0.25 * std::sin(2.0 * 3.14159265358979 * seconds / 900.0));
  std::normal_distribution<double> noise(mean, std::sqrt(mean));
  const double value = std::max(0.0, noise(rng_));
  return static_cast<uint32_t>(std::min(value, double(kEndMarker - 1)));
}

bool EmulatedUnit::ServeIn(Urb& urb) {
  usbdevfs_urb* u = urb.Get();
  if (silent_) return false;
  if (std::chrono::steady_clock::now() - urb.submitted < answerDelay_) return false;
  if (TakeFault(stallNext_, kDataEndpoint)) {
    u->status = -EPIPE;
  } else if (identityPending_) {
    std::memset(urb.Buffer(), 0, u->buffer_length);
    urb.Buffer()[0] = static_cast<uint8_t>(config_.identity << 4);
    identityPending_ = false;
    u->actual_length = std::min(u->buffer_length, 4);
  } else if (counting_) {
    if (realTime_ && std::chrono::steady_clock::now() < CountsDue(u->buffer_length / 4))
      return false;
    FillCounts(urb.Buffer(), u->buffer_length);
    u->actual_length = u->buffer_length;
  } else if (stopped_ && afterStop_ != 0) {
    for (int offset = 0; offset + 4 <= u->buffer_length; offset += 4) {
      const bool last = afterStop_ == 1;
      PutLe32(urb.Buffer() + offset,
              last && afterStopMarker_ ? kEndMarker : firstCount_ + nextIndex_++);
      if (afterStop_ > 0 && --afterStop_ == 0) break;
    }
    u->actual_length = u->buffer_length;
  } else {
    return false;
  }
  if (u->status == 0 && TakeFault(shortNext_, kDataEndpoint)) --u->actual_length;
  reads_[urb.readIndex].answered = true;
  return true;
}

// --------------------------------------------------------------------- bus

struct EmulatedBus::Impl {
  UMockdevTestbed* testbed = nullptr;
  UMockdevIoctlBase* handler = nullptr;
  std::function<int()> listedCount;  // the program's own libusb, when it has one
  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<EmulatedUnit>> units;
  int nextAddress = 0;

  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    std::shared_ptr<EmulatedUnit> unit;
    {
      std::lock_guard lock(impl->mutex);
      auto it = impl->units.find(umockdev_ioctl_client_get_devnode(client));
      if (it != impl->units.end()) unit = it->second;
    }
    if (!unit) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return TRUE;
    }
    // A unit that paces its counts lets a reap wait a little for the next
    // block, so that a client polling for it does not spin.
    if (umockdev_ioctl_client_get_request(client) == USBDEVFS_REAPURBNDELAY) {
      const auto wait = unit->ReapWait();
      if (wait.count() > 0) std::this_thread::sleep_for(wait);
    }
    std::lock_guard lock(unit->mutex_);
    return unit->HandleIoctl(client) ? TRUE : FALSE;
  }
};

EmulatedBus::EmulatedBus(std::function<int()> listedCount) : impl_(std::make_unique<Impl>()) {
  impl_->listedCount = std::move(listedCount);
  impl_->testbed = umockdev_testbed_new();
  if (impl_->listedCount && !umockdev_in_mock_environment()) {
    throw std::runtime_error("the tests must run with libumockdev-preload loaded");
  }
  impl_->handler = umockdev_ioctl_base_new();
  g_signal_connect(impl_->handler, "handle-ioctl", G_CALLBACK(&Impl::OnIoctl), impl_.get());
}

EmulatedBus::~EmulatedBus() {
  if (impl_->listedCount) return;  // the tests' bus lives as long as the program
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& [node, unit] : impl_->units)
      umockdev_testbed_detach_ioctl(impl_->testbed, node.c_str(), nullptr);
    impl_->units.clear();
  }
  g_object_unref(impl_->handler);
  // The test bed set UMOCKDEV_DIR for this process; it names nothing now.
  const std::string root = RootDir();
  if (const char* dir = std::getenv("UMOCKDEV_DIR"); dir && root == dir) unsetenv("UMOCKDEV_DIR");
  g_object_unref(impl_->testbed);
}

std::string EmulatedBus::RootDir() const {
  char* root = umockdev_testbed_get_root_dir(impl_->testbed);
  std::string dir = root ? root : "";
  g_free(root);
  return dir;
}

std::shared_ptr<EmulatedUnit> EmulatedBus::Add(UnitConfig config) {
  auto unit = std::make_shared<EmulatedUnit>(config);
  int address;
  {
    std::lock_guard lock(impl_->mutex);
    address = impl_->nextAddress++;
  }
  // Never reuse a bus address: libusb must not take a new device for an old one.
  const int bus = 1 + address / 100;
  const int device = 2 + address % 100;
  char node[64];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, device);
  unit->devNode_ = node;
  unit->sysPath_ = "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(bus) + "/" +
                   std::to_string(bus) + "-" + std::to_string(device);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->units[unit->devNode_] = unit;
  }
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(impl_->testbed, node, impl_->handler, &error)) {
    throw std::runtime_error(std::string("attach_ioctl: ") + error->message);
  }
  char busText[16], deviceText[16];
  std::snprintf(busText, sizeof busText, "%03d", bus);
  std::snprintf(deviceText, sizeof deviceText, "%03d", device);
  const std::string record =
      "P: " + unit->sysPath_.substr(4) + "\n" + "N: " + std::string(node + 5) + "\n" +
      "E: SUBSYSTEM=usb\n"
      "E: DEVTYPE=usb_device\n"
      "E: DRIVER=usb\n"
      "E: BUSNUM=" +
      busText + "\nE: DEVNUM=" + deviceText + "\nE: DEVNAME=" + node +
      "\nA: busnum=" + std::to_string(bus) + "\\n\nA: devnum=" + std::to_string(device) +
      "\\n\nA: bConfigurationValue=1\\n\nA: speed=480\\n\n" +
      "H: descriptors=" + Descriptors(config.vendor, config.product) + "\n";
  if (!umockdev_testbed_add_from_string(impl_->testbed, record.c_str(), &error)) {
    throw std::runtime_error(std::string("add_from_string: ") + error->message);
  }

  // A client that starts later finds the device when it enumerates.
  if (!impl_->listedCount) return unit;
  // The add event may reach libusb before the attributes are complete; it
  // ignores such a device, so announce it again until it is listed.
  size_t expected;
  {
    std::lock_guard lock(impl_->mutex);
    expected = 0;
    for (auto& [node, u] : impl_->units) expected += u->Unplugged() ? 0 : 1;
  }
  // Few announcements: the uevent socket holds only ten, and umockdev aborts
  // when it is full. A loaded machine gets a generous half minute.
  int announcements = 0;
  for (int attempt = 0; attempt < 1500; ++attempt) {
    if (impl_->listedCount() >= static_cast<int>(expected)) return unit;
    if (attempt % 10 == 9 && announcements < 4) {
      umockdev_testbed_uevent(impl_->testbed, unit->sysPath_.c_str(), "add");
      ++announcements;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("libusb does not list the emulated device " + unit->devNode_);
}

void EmulatedBus::RemoveAll() {
  std::map<std::string, std::shared_ptr<EmulatedUnit>> units;
  {
    std::lock_guard lock(impl_->mutex);
    units = impl_->units;
  }
  // One removal at a time, each waited for until libusb has taken it: the
  // uevent socket holds only ten events, and umockdev aborts when a send
  // finds it full. Unplugged units have left the bus already.
  int listed = 0;
  for (auto& [node, unit] : units) listed += unit->Unplugged() ? 0 : 1;
  for (auto& [node, unit] : units) {
    const bool plugged = !unit->Unplugged();
    if (plugged) {
      umockdev_testbed_uevent(impl_->testbed, unit->sysPath_.c_str(), "remove");
      umockdev_testbed_remove_device(impl_->testbed, unit->sysPath_.c_str());
    }
    umockdev_testbed_detach_ioctl(impl_->testbed, node.c_str(), nullptr);
    if (!plugged) continue;
    --listed;
    for (int attempt = 0; impl_->listedCount && attempt < 1500 && impl_->listedCount() > listed;
         ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    std::lock_guard lock(impl_->mutex);
    impl_->units.clear();
  }
  if (!impl_->listedCount) return;
  for (int attempt = 0; attempt < 1500 && impl_->listedCount() != 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (impl_->listedCount() != 0) throw std::runtime_error("libusb still lists removed devices");
}

void EmulatedBus::Unplug(EmulatedUnit& unit) {
  if (unit.Unplugged()) return;
  int listed = 0;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& [node, u] : impl_->units) listed += u->Unplugged() ? 0 : 1;
  }
  // The handler stays attached to the node: the program's open handle keeps
  // reaching the unit, which now answers as a device that is gone.
  unit.Unplug();
  // umockdev's events reach a program only from a process with its preload;
  // another program's libusb keeps listing the unit, which refuses it.
  if (!impl_->listedCount) return;
  umockdev_testbed_uevent(impl_->testbed, unit.sysPath_.c_str(), "remove");
  umockdev_testbed_remove_device(impl_->testbed, unit.sysPath_.c_str());
  --listed;
  for (int attempt = 0; impl_->listedCount && attempt < 1500 && impl_->listedCount() > listed;
       ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::shared_ptr<EmulatedUnit> EmulatedBus::Replug(EmulatedUnit& unit) {
  if (impl_->listedCount) return Add(unit.Config());
  std::shared_ptr<EmulatedUnit> same;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->units.find(unit.DevNode());
    if (it != impl_->units.end()) same = it->second;
  }
  if (same) same->PlugIn();
  return same;
}

void EmulatedBus::RemoveNode(const EmulatedUnit& unit) {
  // A directory in place of the node: opening it for writing fails, and the
  // path still belongs to the test bed (it never reaches a real device).
  const std::string path = RootDir() + unit.DevNode();
  ::unlink(path.c_str());
  ::mkdir(path.c_str(), 0755);
}

std::vector<std::shared_ptr<EmulatedUnit>> EmulatedBus::Units() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::shared_ptr<EmulatedUnit>> units;
  for (auto& [node, unit] : impl_->units) units.push_back(unit);
  return units;
}

}  // namespace sim
