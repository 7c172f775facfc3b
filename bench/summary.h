// SPDX-License-Identifier: MIT
// The benchmarks' figures: the median of a series with its minimum and
// maximum, and a table cell of them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

struct Summary {
    double median, min, max;
};

inline Summary Summarise(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

inline std::string Cell(const std::vector<double> &values, const char *format)
{
    const Summary s = Summarise(values);
    char text[96];
    std::snprintf(text, sizeof text, format, s.median, s.min, s.max);
    return text;
}
