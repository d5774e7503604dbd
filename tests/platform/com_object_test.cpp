// The port's COM class library without a server module: interface tables,
// the object forms with their module locks, the class factory and the
// module's class-object cache, and the module state switch.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com_module.h"
#include "platform/com_object.h"
#include "platform/module_state.h"

namespace {

const IID IID_IFirst = {0x11111111, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}};
const IID IID_ISecond = {0x22222222, 0x2, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID CLSID_Sample = {0x33333333, 0x3, 0x3, {1, 2, 3, 4, 5, 6, 7, 8}};

struct IFirst : IUnknown {
  virtual int First() = 0;
};
struct ISecond : IUnknown {
  virtual int Second() = 0;
};

ComModule g_module;

// A served class with two interfaces on two pointers.
class Sample : public ComObjectRoot<PlainCount>, public IFirst, public ISecond {
 public:
  static const ComInterfaceEntry* InterfaceTable() {
    static const ComInterfaceEntry kInterfaces[] = {
        InterfaceEntry<Sample, IFirst>(IID_IFirst), InterfaceEntry<Sample, ISecond>(IID_ISecond), {nullptr, 0}};
    return kInterfaces;
  }
  static ComModule& OwningModule() { return g_module; }

  int First() override { return 1; }
  int Second() override { return 2; }
};

TEST(ComObject, TableAnswersEachInterfaceWithItsOwnPointerAndIUnknownWithTheFirst) {
  ComObject<Sample>* object = nullptr;
  ASSERT_EQ(ComObject<Sample>::CreateInstance(&object), S_OK);
  EXPECT_EQ(g_module.GetLockCount(), 1);
  ComRef<IFirst> first;
  ASSERT_EQ(object->QueryInterface(IID_IFirst, first.OutVoid()), S_OK);
  ComRef<ISecond> second;
  ASSERT_EQ(first->QueryInterface(IID_ISecond, second.OutVoid()), S_OK);
  EXPECT_EQ(first->First(), 1);
  EXPECT_EQ(second->Second(), 2);
  EXPECT_NE(static_cast<void*>(first.Get()), static_cast<void*>(second.Get()));
  ComRef<IUnknown> unknown;
  ASSERT_EQ(second->QueryInterface(IID_IUnknown, unknown.OutVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(first.Get()));
  void* none = &none;
  EXPECT_EQ(first->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(first->QueryInterface(IID_IFirst, nullptr), E_POINTER);
  EXPECT_EQ(first->AddRef(), 4u);
  EXPECT_EQ(first->Release(), 3u);
  first.Reset();
  second.Reset();
  unknown.Reset();
  // The last Release destroyed the object and its lock on the module.
  EXPECT_EQ(g_module.GetLockCount(), 0);
}

// An outer object that holds the aggregate's inner IUnknown.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
  IUnknown* inner = nullptr;
  ULONG count = 1;
};

TEST(ComObject, AggregatedFormAndTheClassFactory) {
  const ObjectMapEntry map[] = {{&CLSID_Sample, nullptr, CreateComInstance<Sample>}, {nullptr, nullptr, nullptr}};
  ASSERT_EQ(g_module.Init(map, nullptr, nullptr), S_OK);
  EXPECT_EQ(g_module.Init(map, nullptr, nullptr), E_UNEXPECTED);
  ComRef<IClassFactory> factory;
  ASSERT_EQ(g_module.GetClassObject(CLSID_Sample, IID_IClassFactory, factory.OutVoid()), S_OK);
  ComRef<IClassFactory> again;
  ASSERT_EQ(g_module.GetClassObject(CLSID_Sample, IID_IClassFactory, again.OutVoid()), S_OK);
  EXPECT_EQ(factory.Get(), again.Get());
  again.Reset();
  // The client's reference to the class object locks the module.
  EXPECT_EQ(g_module.GetLockCount(), 1);

  Outer outer;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  EXPECT_EQ(g_module.GetLockCount(), 2);
  IFirst* first = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IFirst, reinterpret_cast<void**>(&first)), S_OK);
  EXPECT_EQ(outer.count, 2u);
  EXPECT_EQ(first->First(), 1);
  IUnknown* identity = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, &outer);
  identity->Release();
  first->Release();
  EXPECT_EQ(outer.count, 1u);
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(g_module.GetLockCount(), 1);

  void* object = &object;
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IFirst, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  factory.Reset();
  EXPECT_EQ(g_module.GetLockCount(), 0);
  g_module.Term();
  EXPECT_EQ(g_module.GetClassObject(CLSID_Sample, IID_IClassFactory, factory.OutVoid()), CLASS_E_CLASSNOTAVAILABLE);
}

// Counts with the interlocked policy from several threads lose nothing.
class Shared : public ComObjectRoot<InterlockedCount>, public IFirst {
 public:
  static const ComInterfaceEntry* InterfaceTable() {
    static const ComInterfaceEntry kInterfaces[] = {InterfaceEntry<Shared, IFirst>(IID_IFirst), {nullptr, 0}};
    return kInterfaces;
  }
  static ComModule& OwningModule() { return g_module; }
  int First() override { return 1; }
};

TEST(ComObject, InterlockedCountsFromManyThreads) {
  ComObject<Shared>* object = nullptr;
  ASSERT_EQ(ComObject<Shared>::CreateInstance(&object), S_OK);
  object->AddRef();
  std::thread threads[4];
  for (std::thread& t : threads) {
    t = std::thread([object] {
      for (int i = 0; i < 50000; ++i) {
        object->AddRef();
        object->Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(g_module.GetLockCount(), 0);
}

class CountingApp final : public ApplicationObject {
 public:
  BOOL InitInstance() override {
    seenInstance = CurrentResourceModule();
    return TRUE;
  }
  int ExitInstance() override { return 7; }
  HINSTANCE seenInstance = nullptr;
};

TEST(ModuleState, ScopesNestPerThreadAndTheApplicationRunsUnderItsState) {
  ModuleState outer = {reinterpret_cast<HINSTANCE>(0x1000), nullptr};
  ModuleState inner = {reinterpret_cast<HINSTANCE>(0x2000), nullptr};
  ModuleState* process = CurrentModuleState();
  {
    ModuleStateScope a(&outer);
    EXPECT_EQ(CurrentResourceModule(), outer.instance);
    {
      ModuleStateScope b(&inner);
      EXPECT_EQ(CurrentModuleState(), &inner);
      ModuleState* other = nullptr;
      std::thread([&] { other = CurrentModuleState(); }).join();
      EXPECT_EQ(other, process);
    }
    EXPECT_EQ(CurrentModuleState(), &outer);
  }
  EXPECT_EQ(CurrentModuleState(), process);

  ModuleState state = {nullptr, nullptr};
  CountingApp app;
  EXPECT_TRUE(StartModuleApplication(&state, reinterpret_cast<HINSTANCE>(0x3000), &app));
  EXPECT_EQ(app.seenInstance, reinterpret_cast<HINSTANCE>(0x3000));
  EXPECT_EQ(state.application, &app);
  EXPECT_EQ(StopModuleApplication(&state), 7);
  EXPECT_EQ(state.application, nullptr);
  EXPECT_EQ(CurrentModuleState(), process);
}

}  // namespace
