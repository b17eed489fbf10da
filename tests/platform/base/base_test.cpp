/*
 * Checks the small tools other code builds on: callable references, variant visiting, failure
 * classification, shared libraries, bounded file reads and weak references. The tests share no
 * state, and each builds the objects it needs. The failure tests draw one line for both exception
 * objects and exception pointers: cancellation, out of memory and throws outside std::exception
 * are not ordinary. The weak reference tests keep apart two moments, when an object stops
 * answering and when it is gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "platform/base/base.hpp"

namespace talvora::platform::base {
namespace {

TEST(FunctionRef, CallsTheReferencedCallableAndConvertsItsResult) {
  int calls = 0;
  auto add = [&calls](int a, int b) {
    ++calls;
    return a + b;
  };
  FunctionRef<long(int, int)> ref = add;
  EXPECT_TRUE(ref);
  EXPECT_EQ(ref(2, 3), 5L);
  EXPECT_EQ(calls, 1);

  // A callable with a result passed where none is wanted; the result is dropped.
  FunctionRef<void(int, int)> discard = add;
  discard(1, 1);
  EXPECT_EQ(calls, 2);

  FunctionRef<void()> none = nullptr;
  EXPECT_FALSE(none);
  EXPECT_FALSE(FunctionRef<void()>());
}

TEST(Overloaded, PicksTheBranchOfTheHeldAlternative) {
  const auto name = [](const std::variant<int, std::string, double>& v) {
    // std::visit needs the same return type from every branch, which is why the literals are
    // wrapped in std::string.
    return std::visit(
        overloaded{[](int) { return std::string("int"); }, [](const std::string& s) { return "text " + s; },
                   [](double) { return std::string("double"); }},
        v);
  };
  EXPECT_EQ(name(1), "int");
  EXPECT_EQ(name(std::string("a")), "text a");
  EXPECT_EQ(name(2.5), "double");
}

TEST(IsOptional, TellsOptionalsFromOtherTypes) {
  static_assert(kIsOptional<std::optional<int>>);
  static_assert(!kIsOptional<int>);
  // The trait does not look through const or references, so generic code has to strip them from a
  // deduced type first.
  static_assert(!kIsOptional<const std::optional<int>&>);
}

TEST(OrdinaryFailure, LeavesOutCancellationOutOfMemoryAndForeignThrows) {
  // Asio reports a cancelled operation with this error code, so a system_error carrying it counts
  // as a cancellation and not as a failure.
  const boost::system::system_error aborted(boost::asio::error::operation_aborted);
  const boost::system::system_error refused(boost::asio::error::connection_refused);
  EXPECT_TRUE(isCancellation(aborted));
  EXPECT_FALSE(isCancellation(refused));
  EXPECT_FALSE(isOrdinaryFailure(aborted));
  EXPECT_TRUE(isOrdinaryFailure(refused));
  EXPECT_FALSE(isOrdinaryFailure(std::bad_alloc()));
  // This type derives from std::bad_alloc, so it has to fall on the same side as its base.
  EXPECT_FALSE(isOrdinaryFailure(std::bad_array_new_length()));
  EXPECT_TRUE(isOrdinaryFailure(std::runtime_error("x")));

  // A null pointer holds no exception, so it is no failure of either kind.
  EXPECT_FALSE(isOrdinaryFailure(std::exception_ptr()));
  EXPECT_FALSE(isOrdinaryFailure(std::make_exception_ptr(42)));
  EXPECT_FALSE(isOrdinaryFailure(std::make_exception_ptr(std::bad_alloc())));
  EXPECT_FALSE(isOrdinaryFailure(std::make_exception_ptr(aborted)));
  EXPECT_TRUE(isOrdinaryFailure(std::make_exception_ptr(std::logic_error("x"))));
  EXPECT_TRUE(isCancellation(std::make_exception_ptr(aborted)));
  EXPECT_FALSE(isCancellation(std::make_exception_ptr(42)));
}

TEST(SharedLibrary, BindsFunctionsAndNamesWhatIsMissing) {
  EXPECT_FALSE(SharedLibrary::isLoaded("libtalvora-missing.so.1"));
  const SharedLibrary math = SharedLibrary::open("libm.so.6");
  EXPECT_TRUE(SharedLibrary::isLoaded("libm.so.6"));
  // The pointer's type is the sole statement of the signature: a C symbol carries none, so a wrong
  // type here would go unnoticed until the call.
  double (*cube)(double) = nullptr;
  math.bind(cube, "cbrt");
  EXPECT_DOUBLE_EQ(cube(27.0), 3.0);
  try {
    math.bind(cube, "talvora_no_such_function");
    FAIL() << "bound a function the library lacks";
  } catch (const SharedLibraryError& e) {
    EXPECT_STREQ(e.what(), "libm.so.6 lacks talvora_no_such_function");
  }
  try {
    SharedLibrary::open("libtalvora-missing.so.1");
    FAIL() << "opened a library that is not there";
  } catch (const SharedLibraryError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("cannot load libtalvora-missing.so.1: ")) << e.what();
  }
}

TEST(RegularFile, TakesUpToTheLimitAndNothingLarger) {
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "talvora-regular-file";
  std::ofstream(path, std::ios::binary) << std::string(100000, 'x');
  EXPECT_EQ(readRegularFile(path, 100000), std::string(100000, 'x'));
  // One byte over the limit gives no content at all, not the first 99999 bytes.
  EXPECT_EQ(readRegularFile(path, 99999), std::nullopt);
  // With the largest limit, any "limit plus one" sum would wrap to 0, so this guards the size
  // arithmetic.
  EXPECT_EQ(readRegularFile(path, SIZE_MAX)->size(), 100000u);
  std::ofstream(path, std::ios::binary | std::ios::trunc);
  // An empty file is a successful read of nothing, distinct from the nullopt that a missing file
  // gives below.
  EXPECT_EQ(readRegularFile(path, 0), std::string());
  std::filesystem::remove(path);
  EXPECT_EQ(readRegularFile(path, 10), std::nullopt);
}

TEST(WeakRef, ReadsNullOnceItsObjectIsGoneAndKeepsItsIdentity) {
  struct Object {
    WeakRefSource<Object> self{this};
  };
  auto a = std::make_unique<Object>();
  auto b = std::make_unique<Object>();
  const WeakRef<Object> refA = a->self.ref(), refB = b->self.ref();
  // Keys are ordered by owner and not by the pointer they read as. That pointer turns null during
  // the test, and an order based on it would change under the map.
  std::map<WeakRef<Object>, int, WeakRef<Object>::OwnerLess> table{{refA, 1}, {refB, 2}};
  EXPECT_EQ(refA.get(), a.get());
  a->self.revoke();  // as a destructor begins: the object no longer answers
  EXPECT_FALSE(refA);
  // Revoking silences the reference, but the source still exists inside the object; expiry comes
  // with the reset below.
  EXPECT_FALSE(refA.expired());
  a.reset();
  EXPECT_TRUE(refA.expired());
  // A reference to a gone object still finds its own entry, and only that one.
  const WeakRef<Object> copy = refA;
  EXPECT_TRUE(copy.sameObject(refA));
  EXPECT_FALSE(refA.sameObject(refB));
  EXPECT_EQ(table.at(refA), 1);
  EXPECT_EQ(table.at(refB), 2);
  EXPECT_EQ(refB.get(), b.get());
  EXPECT_EQ(WeakRef<Object>().get(), nullptr);
}

// A liveness check off the object's thread: expired() reads only the shared count, so a thread
// may ask it while the owner's thread destroys the source (the suite under ThreadSanitizer
// holds this).
TEST(WeakRef, TellsAnotherThreadWhetherItsObjectIsGone) {
  struct Object {
    WeakRefSource<Object> self{this};
  };
  auto object = std::make_unique<Object>();
  const WeakRef<Object> ref = object->self.ref();
  std::atomic<bool> asking{false};
  std::thread other([copy = ref, &asking] {
    asking = true;
    while (!copy.expired()) std::this_thread::yield();
  });
  while (!asking) std::this_thread::yield();
  // The other thread is already asking by now, so the destruction overlaps its checks; its loop
  // ends once the count shows the object gone.
  object.reset();
  other.join();
  EXPECT_TRUE(ref.expired());
}

}  // namespace
}  // namespace talvora::platform::base
