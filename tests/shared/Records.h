// Records and data files for the tests both front ends run.
#pragma once

#include "PersonFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// One record as the file holds it; names in Windows-1252.
inline std::string Rec(const std::string &name1, const std::string &name2, int age, int female)
{
    TPersonRecord r = EmptyRecord();
    SetNameBytes(r.Name1, name1);
    SetNameBytes(r.Name2, name2);
    r.Age = uint8_t(age);
    r.Female = uint8_t(female);
    return std::string(reinterpret_cast<const char *>(&r), sizeof r);
}

inline std::string ReadAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteAll(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
