// Value types of the engine: vectors, rotations and colours. Plain aggregates
// with the few operations the framework and the stand-in need; no SIMD, no
// expression templates, because nothing here is on a hot path.
#pragma once

#include <cmath>

namespace engine {

struct Vector2 {
  float x = 0, y = 0;
  friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
  friend bool operator==(Vector2 a, Vector2 b) = default;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vector3 operator*(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  friend bool operator==(Vector3 a, Vector3 b) = default;
  float Dot(Vector3 o) const { return x * o.x + y * o.y + z * o.z; }
  Vector3 Cross(Vector3 o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  float Length() const { return std::sqrt(Dot(*this)); }
  Vector3 Normalized() const {
    float l = Length();
    return l > 0 ? Vector3{x / l, y / l, z / l} : Vector3{};
  }
  static Vector3 One() { return {1, 1, 1}; }
};

// Unit quaternion. Euler angles are in degrees, applied z, then x, then y,
// the usual order for a y-up, left-handed scene.
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(Quaternion a, Quaternion b) = default;

  friend Quaternion operator*(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  Vector3 Rotate(Vector3 v) const {
    Vector3 q{x, y, z};
    Vector3 t = q.Cross(v) * 2.0f;
    return v + t * w + q.Cross(t);
  }
  static Quaternion AxisAngle(Vector3 axis, float degrees) {
    float half = degrees * 3.14159265358979f / 360.0f;
    Vector3 a = axis.Normalized() * std::sin(half);
    return {a.x, a.y, a.z, std::cos(half)};
  }
  static Quaternion Euler(Vector3 degrees) {
    return AxisAngle({0, 1, 0}, degrees.y) * AxisAngle({1, 0, 0}, degrees.x) *
           AxisAngle({0, 0, 1}, degrees.z);
  }
  Quaternion Inverse() const { return {-x, -y, -z, w}; }
  // The Euler angles (degrees, each in [0, 360)) that Euler() turns back into
  // this rotation. At x = +-90 degrees y and z turn about the same axis; z is
  // then 0 and y carries the whole turn.
  Vector3 ToEuler() const {
    constexpr float kDeg = 180.0f / 3.14159265358979f;
    Vector3 f = Rotate({0, 0, 1}), r = Rotate({1, 0, 0}), u = Rotate({0, 1, 0});
    // atan2 rather than asin(-f.y): asin loses most of its precision next to
    // +-90 degrees, where a looking-down camera sits.
    float horizontal = std::sqrt(f.x * f.x + f.z * f.z);
    Vector3 e{std::atan2(-f.y, horizontal) * kDeg, 0, 0};
    if (horizontal < 1e-4f) {
      e.y = std::atan2(-r.z, r.x) * kDeg;
    } else {
      e.y = std::atan2(f.x, f.z) * kDeg;
      e.z = std::atan2(r.y, u.y) * kDeg;
    }
    auto wrap = [](float a) {
      a = std::fmod(a, 360.0f);
      return a < 0 ? a + 360.0f : (a >= 360.0f ? a - 360.0f : a);
    };
    return {wrap(e.x), wrap(e.y), wrap(e.z)};
  }
};

// A half-line: origin plus distance times a unit direction.
struct Ray {
  Vector3 origin{};
  Vector3 direction{0, 0, 1};
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(Color p, Color q) = default;
};

}  // namespace engine
