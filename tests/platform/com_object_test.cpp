// The port's COM class library without a server module: interface tables,
// the object forms with their module locks, the class factory and the
// module's class-object cache, and the module state switch.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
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

// ---- Counts of service objects ----

// What one step of a script does to a count and what it must answer.
struct CountStep {
  bool addRef;  // else Release
  ULONG answer;
  int finals;  // final releases run so far
};

template <class Count>
void RunCountScript(const char* name, ULONG initial, std::initializer_list<CountStep> steps) {
  SCOPED_TRACE(name);
  Count count;
  int finals = 0;
  EXPECT_EQ(count.Value(), initial);
  int step = 0;
  for (const CountStep& s : steps) {
    SCOPED_TRACE(step++);
    EXPECT_EQ(s.addRef ? count.AddRef() : count.Release([&] { ++finals; }), s.answer);
    EXPECT_EQ(finals, s.finals);
    EXPECT_EQ(count.Value(), s.answer);
  }
}

TEST(RefCount, InitialCountFinalReleaseAndASurplusRelease) {
  // Counting down, a Release at 0 goes on like a plain ULONG and runs
  // nothing; kIgnore leaves the count at 0. A count brought back from 0
  // runs its final release again, once per time it reaches 0.
  RunCountScript<RefCount<PlainCount, 1>>("plain from 1", 1,
                                          {{true, 2, 0}, {false, 1, 0}, {false, 0, 1}, {false, 0xFFFFFFFFu, 1}});
  RunCountScript<RefCount<InterlockedCount, 1>>("interlocked from 1", 1,
                                                {{true, 2, 0}, {false, 1, 0}, {false, 0, 1}});
  RunCountScript<RefCount<PlainCount, 0, ReleaseAtZero::kIgnore>>(
      "plain from 0, ignoring", 0, {{false, 0, 0}, {true, 1, 0}, {true, 2, 0}, {false, 1, 0}, {false, 0, 1},
                                    {false, 0, 1}, {true, 1, 1}, {false, 0, 2}});
  RunCountScript<RefCount<InterlockedCount, 1, ReleaseAtZero::kIgnore>>(
      "interlocked from 1, ignoring", 1, {{false, 0, 1}, {false, 0, 1}, {false, 0, 1}});
}

TEST(RefCount, MarkOverwritesTheCount) {
  RefCount<PlainCount, 1> count;
  count.Mark(0xDEADDEADu);
  EXPECT_EQ(count.Value(), 0xDEADDEADu);
}

TEST(RefCount, InterlockedReleasesRacingToZeroRunTheFinalReleaseOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    RefCount<InterlockedCount, kThreads, ReleaseAtZero::kIgnore> count;
    std::atomic<int> finals{0};
    std::atomic<ULONG> seen{0};  // a bit per answer
    std::thread threads[kThreads];
    for (std::thread& t : threads) {
      t = std::thread([&] {
        const ULONG left = count.Release([&] { ++finals; });
        seen |= 1u << left;
      });
    }
    for (std::thread& t : threads) t.join();
    // Each release saw a count of its own, and only the last one ran.
    ASSERT_EQ(seen.load(), (1u << kThreads) - 1) << round;
    ASSERT_EQ(finals.load(), 1) << round;
    EXPECT_EQ(count.Release([&] { ++finals; }), 0u);
    ASSERT_EQ(finals.load(), 1) << round;
  }
}

// ---- Interface tables: the answers besides the default ----

// An aggregatable object: the inner unknown is a member and counts every
// interface handed out; IFirst's IUnknown goes to the outer object; a word
// is handed out by its address under IID_ISecond.
class Aggregatable final : public IFirst {
 public:
  explicit Aggregatable(IUnknown* outer) : inner_(this), outer_(outer) {}

  HRESULT InnerQuery(REFIID riid, void** ppv, DWORD options) {
    static const ComInterfaceEntry kInterfaces[] = {
        MemberEntry(IID_IUnknown, &Aggregatable::inner_),
        InterfaceEntry<Aggregatable, IFirst>(IID_IFirst),
        MemberEntry(IID_ISecond, &Aggregatable::word_),
        {nullptr, 0},
    };
    return QueryInterfaceFromTable(this, kInterfaces, riid, ppv, options);
  }
  IUnknown* inner() { return &inner_; }
  void* word() { return &word_; }
  ULONG innerCount() const { return refs_.Value(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }
  int First() override { return 1; }

 private:
  struct Inner final : IUnknown {
    explicit Inner(Aggregatable* object) : owner(object) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG AddRef() override { return owner->refs_.AddRef(); }
    ULONG Release() override {
      return owner->refs_.Release([] {});
    }
    Aggregatable* owner;
  };

  Inner inner_;
  IUnknown* outer_;
  RefCount<PlainCount> refs_;
  void* word_ = nullptr;
};

TEST(InterfaceTable, CountingOnTheFirstEntryAndKeepingTheOutPointer) {
  Outer outer;
  Aggregatable object(&outer);
  void* out = nullptr;

  // By default the reference goes through the interface handed out.
  ASSERT_EQ(object.InnerQuery(IID_IFirst, &out, kQueryDefault), S_OK);
  EXPECT_EQ(out, static_cast<IFirst*>(&object));
  EXPECT_EQ(outer.count, 2u);
  EXPECT_EQ(object.innerCount(), 0u);

  // On the first entry, every hit counts on the inner unknown, member
  // entries included, and the outer object is left alone.
  ASSERT_EQ(object.InnerQuery(IID_IFirst, &out, kQueryCountOnFirstEntry), S_OK);
  EXPECT_EQ(out, static_cast<IFirst*>(&object));
  ASSERT_EQ(object.InnerQuery(IID_ISecond, &out, kQueryCountOnFirstEntry), S_OK);
  EXPECT_EQ(out, object.word());
  ASSERT_EQ(object.InnerQuery(IID_IUnknown, &out, kQueryCountOnFirstEntry), S_OK);
  EXPECT_EQ(out, object.inner());
  EXPECT_EQ(object.innerCount(), 3u);
  EXPECT_EQ(outer.count, 2u);

  // A miss clears the out-pointer unless asked to keep it, and counts
  // nothing either way.
  void* sentinel = &sentinel;
  out = sentinel;
  EXPECT_EQ(object.InnerQuery(IID_IClassFactory, &out, kQueryCountOnFirstEntry), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  out = sentinel;
  EXPECT_EQ(object.InnerQuery(IID_IClassFactory, &out, kQueryKeepOutOnFailure | kQueryCountOnFirstEntry),
            E_NOINTERFACE);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(object.InnerQuery(IID_IFirst, nullptr, kQueryKeepOutOnFailure), E_POINTER);
  EXPECT_EQ(object.innerCount(), 3u);
  EXPECT_EQ(outer.count, 2u);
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
