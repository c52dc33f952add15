# Device facts and the vibration come from host pieces of the simulated
# phone: its system information and the package's vibrator class.
target_link_libraries(libtarn PUBLIC tarn_android)
