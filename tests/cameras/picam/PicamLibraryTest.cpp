// The PICam library object over every function of the library's table:
// each call reaches the loaded library's function of the same name with its
// arguments as given and answers that function's answer; a function the
// library lacks, or a library that cannot be loaded, answers
// PicamError_LibraryNotLoaded without any call. The simulated library
// exports every function by the name the binding looks up.
#include "cameras/picam/PicamLibrary.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "PicamLoadedKit.h"

using namespace picam;

namespace {

// Not a code of the library's.
constexpr int kAnswer = 4242;

// An argument as the bits it was passed with.
template <class T>
uint64_t Bits(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(value);
  else if constexpr (std::is_floating_point_v<T>)
    return std::bit_cast<uint64_t>(static_cast<double>(value));
  else
    return static_cast<uint64_t>(value);
}
template <class... T>
std::vector<uint64_t> BitsOf(const std::tuple<T...>& args) {
  return std::apply([](auto... a) { return std::vector<uint64_t>{Bits(a)...}; }, args);
}

// A value for the argument at `index` that no other argument of the call
// has (pointers are never followed).
template <class T>
T Distinct(size_t index) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(uintptr_t{0x1000} + 0x10 * index);
  else
    return static_cast<T>(101 + index);
}

struct Call {
  PicamFn fn;
  std::vector<uint64_t> args;
};

// The loaded library's functions, each answering kAnswer and keeping what
// it was called with; `missing` names a function it lacks.
class RecordingPicam final : public PicamApi {
 public:
  explicit RecordingPicam(std::string missing = "") : m_missing(std::move(missing)) {}

  bool HasFunction(std::string_view name) override { return name != m_missing; }

#define RECORD_CALL(id, method, symbol, R, params, args, missing) \
  R method params override {                                      \
    calls.push_back({PicamFn::id, BitsOf(std::make_tuple args)}); \
    return kAnswer;                                               \
  }
  PICAM_EVERY_FUNCTION(RECORD_CALL)
#undef RECORD_CALL

  std::vector<Call> calls;

 private:
  std::string m_missing;
};

// What a call through the library object answered, and the arguments it
// was given.
struct Sent {
  int answer;
  std::vector<uint64_t> args;
};

template <class... A, size_t... I>
Sent CallWith(PicamLibrary& lib, int (PicamLibrary::*method)(A...), std::index_sequence<I...>) {
  const std::tuple<A...> args{Distinct<A>(I)...};
  const int answer = std::apply([&](A... a) { return (lib.*method)(a...); }, args);
  return Sent{answer, BitsOf(args)};
}
template <class... A>
Sent CallWithDistinctArguments(PicamLibrary& lib, int (PicamLibrary::*method)(A...)) {
  return CallWith(lib, method, std::index_sequence_for<A...>{});
}

struct Row {
  PicamFn fn;
  const char* symbol;
  const char* params;
  const char* args;
  int missing;
  Sent (*call)(PicamLibrary& lib);
};

#define TABLE_ROW(id, method, symbol, R, params, args, missing)           \
  {PicamFn::id, #symbol, #params, #args, missing, [](PicamLibrary& lib) { \
     return CallWithDistinctArguments(lib, &PicamLibrary::method);        \
   }},
const Row kRows[] = {PICAM_EVERY_FUNCTION(TABLE_ROW)};
#undef TABLE_ROW

static_assert(std::size(kRows) == static_cast<size_t>(PicamFn::Count));

// The names of a parameter list, "(T a, const U** b)", as the argument
// list "(a, b)".
std::string NamesOf(const std::string& params) {
  static const std::regex kName(R"((\w+)\s*(,|\)$))");
  std::string names;
  for (std::sregex_iterator i(params.begin(), params.end(), kName), end; i != end; ++i)
    names += (names.empty() ? "" : ", ") + (*i)[1].str();
  return "(" + names + ")";
}

}  // namespace

// The arguments are written once per row and passed on by the binding, the
// library object and the simulated library's exports alike: two of the same
// type swapped would go unnoticed by the compiler.
TEST(PicamLibraryTest, EachRowPassesItsParametersInTheirOrder) {
  EXPECT_EQ(NamesOf("(PicamHandle camera, piint parameter, const PicamRois** rois)"),
            "(camera, parameter, rois)");
  EXPECT_EQ(NamesOf("()"), "()");
  for (const Row& row : kRows) EXPECT_EQ(NamesOf(row.params), row.args) << row.symbol;
}

TEST(PicamLibraryTest, EachCallReachesTheLibrarysFunctionWithItsArguments) {
  for (const Row& row : kRows) {
    auto api = std::make_shared<RecordingPicam>();
    ScopedPicamLibrary installed(api);
    PicamLibrary lib;
    const Sent sent = row.call(lib);
    EXPECT_EQ(sent.answer, kAnswer) << row.symbol;
    ASSERT_EQ(api->calls.size(), 1u) << row.symbol;
    EXPECT_EQ(api->calls[0].fn, row.fn) << row.symbol;
    EXPECT_EQ(api->calls[0].args, sent.args) << row.symbol;
  }
}

TEST(PicamLibraryTest, AMissingFunctionOrLibraryAnswersLibraryNotLoadedWithoutACall) {
  for (const Row& row : kRows) {
    EXPECT_EQ(row.missing, PicamError_LibraryNotLoaded) << row.symbol;
    auto lacking = std::make_shared<RecordingPicam>(row.symbol);
    {
      ScopedPicamLibrary installed(lacking);
      PicamLibrary lib;
      EXPECT_EQ(row.call(lib).answer, row.missing) << row.symbol;
      EXPECT_TRUE(lacking->calls.empty()) << row.symbol;
    }
    ScopedPicamLibrary none(nullptr);
    PicamLibrary lib;
    EXPECT_EQ(row.call(lib).answer, row.missing) << row.symbol;
    EXPECT_FALSE(lib.IsAvailable());
  }
}

TEST(PicamLibraryTest, TheTextOfTheNotLoadedCodeIsGivenWithoutTheLibrary) {
  auto api = std::make_shared<RecordingPicam>();
  for (auto installedApi : {std::shared_ptr<PicamApi>(api), std::shared_ptr<PicamApi>()}) {
    ScopedPicamLibrary installed(installedApi);
    PicamLibrary lib;
    const char* text = nullptr;
    ASSERT_EQ(lib.Picam_GetEnumerationString(PicamEnumeratedType_Error, PicamError_LibraryNotLoaded,
                                             &text),
              PicamError_None);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Library Not Loaded");
    EXPECT_EQ(lib.Picam_DestroyString(text), PicamError_None);
    EXPECT_TRUE(api->calls.empty());
  }
  // Any other code's text is the library's.
  ScopedPicamLibrary installed(api);
  PicamLibrary lib;
  const char* text = nullptr;
  EXPECT_EQ(
      lib.Picam_GetEnumerationString(PicamEnumeratedType_Error, PicamError_InvalidHandle, &text),
      kAnswer);
  ASSERT_EQ(api->calls.size(), 1u);
  EXPECT_EQ(api->calls[0].fn, PicamFn::GetEnumerationString);
}

TEST(PicamLibraryTest, TheSimulatedLibraryExportsEveryFunctionByItsName) {
  const std::string without = "Picam_GetFirmwareDetails";
  for (const std::string sub : {"", "without-Picam_GetFirmwareDetails"}) {
    picam_test::ScopedLoadedPicam loaded(picam_test::SimPicamLibraryPath(sub));
    auto api = std::dynamic_pointer_cast<PicamBinding>(PicamLoader::Load());
    ASSERT_NE(api, nullptr) << sub;
    for (const Row& row : kRows)
      EXPECT_EQ(api->HasFunction(row.symbol), sub.empty() || row.symbol != without)
          << sub << " " << row.symbol;
  }
}
