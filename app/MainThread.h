#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainQueue.h"

// Device objects announce most changes on the main queue, a few from their
// command queue: widgets take every notice on the main thread, and only
// while the widget that asked still exists.
inline void performOnMainThread(const QPointer<QObject>& guard, std::function<void()> block) {
    if (platform::MainQueue::isMainThread()) {
        if (guard) {
            block();
        }
        return;
    }
    platform::DispatchQueue::main()->async([guard, block = std::move(block)] {
        if (guard) {
            block();
        }
    });
}
