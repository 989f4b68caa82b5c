// The calling thread's window keeper, told when the thread ends through a fiber-local slot, whose
// callback Windows runs as each thread ends. Not a C++ thread_local with a destructor: MinGW runs those
// from the module's TLS callback at thread detach, where under Wine they crashed or deadlocked on the
// heap lock in every render thread of a statically linked module.
#include "opengl/process_ending.h"
#include "opengl/window_keeper.h"

namespace TarnvellGL {

namespace {

using KeeperReference = std::shared_ptr<WindowKeeper>;

void WINAPI ThreadEnding(void* slotValue) {
    // At process end the system takes the windows and the memory along.
    if (ProcessIsEnding()) {
        return;
    }
    auto* keeper = static_cast<KeeperReference*>(slotValue);
    (*keeper)->OwnerThreadEnding();
    delete keeper;
}

// One slot for the module's lifetime. Freeing it at unload runs the callback for every thread that still
// has a keeper, so no callback is left pointing into an unloaded module.
class KeeperSlot {
  public:
    KeeperSlot() : index_(FlsAlloc(&ThreadEnding)) {}
    ~KeeperSlot() {
        if (index_ != FLS_OUT_OF_INDEXES) {
            FlsFree(index_);
        }
    }
    KeeperSlot(const KeeperSlot&) = delete;
    KeeperSlot& operator=(const KeeperSlot&) = delete;

    KeeperReference* Get() const {
        return index_ != FLS_OUT_OF_INDEXES ? static_cast<KeeperReference*>(FlsGetValue(index_)) : nullptr;
    }
    bool Set(KeeperReference* keeper) const {
        return index_ != FLS_OUT_OF_INDEXES && FlsSetValue(index_, keeper);
    }

  private:
    DWORD index_;
};

const KeeperSlot gKeeperSlot;

} // namespace

std::shared_ptr<WindowKeeper> WindowKeeper::ForCallingThread() {
    if (KeeperReference* keeper = gKeeperSlot.Get()) {
        return *keeper;
    }
    auto keeper = std::make_shared<WindowKeeper>();
    auto* slotValue = new KeeperReference(keeper);
    if (!gKeeperSlot.Set(slotValue)) {
        // No slot: the keeper is never told of the thread's end; windows handed to it wait for the
        // thread's next start, and Windows destroys them when the thread ends.
        delete slotValue;
    }
    return keeper;
}

} // namespace TarnvellGL
