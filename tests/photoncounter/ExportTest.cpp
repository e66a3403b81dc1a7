// The shared object itself: exactly the eleven functions are exported, each
// resolves by name, and a unit works through them.
#include <dlfcn.h>
#include <elf.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "TallyportFixture.h"

namespace tallyport_test {
namespace {

// Names in the order of their historic ordinals (1 to 12, no 8).
const std::vector<std::string> kExports = {"C8855Close",  "C8855CountStart", "C8855CountStop",
                                           "C8855MOpen",  "C8855Open",       "C8855ReadData",
                                           "C8855ReadId", "C8855Reset",      "C8855SetPmtPower",
                                           "C8855Setup",  "C8855WritePort"};

// Defined global symbols of an ELF64 shared object's dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
    const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (size_t s = 0; s < count; ++s) {
      const unsigned char binding = ELF64_ST_BIND(symbols[s].st_info);
      if (symbols[s].st_shndx == SHN_UNDEF) continue;
      if (binding != STB_GLOBAL && binding != STB_WEAK) continue;
      names.insert(file.data() + strings.sh_offset + symbols[s].st_name);
    }
  }
  return names;
}

TEST(TallyportLibrary, ExportsExactlyTheElevenFunctions) {
  const std::set<std::string> expected(kExports.begin(), kExports.end());
  EXPECT_EQ(DefinedDynamicSymbols(TALLYPORT_SO), expected);
}

class SharedObjectTest : public TallyportTest {
 protected:
  void SetUp() override {
    library_ = dlopen(TALLYPORT_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (library_) dlclose(library_);
    TallyportTest::TearDown();
  }
  template <typename F>
  F* Find(const char* name) {
    return reinterpret_cast<F*>(dlsym(library_, name));
  }
  void* library_ = nullptr;
};

TEST_F(SharedObjectTest, EveryFunctionResolvesByName) {
  for (const std::string& name : kExports)
    EXPECT_NE(dlsym(library_, name.c_str()), nullptr) << name;
}

TEST_F(SharedObjectTest, CountsThroughTheLoadedLibrary) {
  auto unit = AddUnit();
  unit->StreamCounts(40, 2);
  auto open = Find<decltype(C8855Open)>("C8855Open");
  auto readId = Find<decltype(C8855ReadId)>("C8855ReadId");
  auto setup = Find<decltype(C8855Setup)>("C8855Setup");
  auto start = Find<decltype(C8855CountStart)>("C8855CountStart");
  auto read = Find<decltype(C8855ReadData)>("C8855ReadData");
  auto stop = Find<decltype(C8855CountStop)>("C8855CountStop");
  auto close = Find<decltype(C8855Close)>("C8855Close");

  const int64_t handle = open();
  ASSERT_NE(handle, -1);
  uint8_t identity = 0;
  EXPECT_EQ(readId(handle, &identity), 1);
  EXPECT_EQ(identity, 5);
  EXPECT_EQ(setup(handle, 9, 2, 3), 1);
  EXPECT_EQ(start(handle, 0), 1);
  uint32_t counts[3] = {};
  uint8_t end = 0;
  EXPECT_EQ(read(handle, counts, &end), 1);
  EXPECT_THAT(counts, testing::ElementsAre(40, 41, 0xFFFFFFFFu));
  EXPECT_EQ(end, 0xFF);
  stop(handle);
  EXPECT_EQ(close(handle), 1);
  EXPECT_FALSE(unit->Claimed());
}

}  // namespace
}  // namespace tallyport_test
