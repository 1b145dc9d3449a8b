#pragma once
// Gives a process-wide variable (a screen size, a language, a pointer a test
// installs) a value for one test and puts the old value back afterwards.

template <typename T>
class ScopedValue {
public:
    explicit ScopedValue(T& variable) : variable_(variable), saved_(variable) {}
    ScopedValue(T& variable, const T& value) : ScopedValue(variable) { variable_ = value; }
    ~ScopedValue() { variable_ = saved_; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& variable_;
    T saved_;
};
