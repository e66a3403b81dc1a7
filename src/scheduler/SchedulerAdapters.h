#pragma once
// The real hardware behind the scheduler's interfaces.
#include <memory>

#include "scheduler/SchedulerHost.h"

class CPhotometer;
class CVariableAttenuator;
namespace DeviceManager {
class DeviceManagerInterface;
}

std::shared_ptr<ISchedulerPhotometer> MakeSchedulerPhotometer(std::shared_ptr<CPhotometer> p);
std::shared_ptr<ISchedulerAttenuator> MakeSchedulerAttenuator(
    std::shared_ptr<CVariableAttenuator> a);
// The manager must outlive the adapter (the program's manager does).
std::shared_ptr<ISchedulerDevices> MakeSchedulerDevices(
    DeviceManager::DeviceManagerInterface& manager);
