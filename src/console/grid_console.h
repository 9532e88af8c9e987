// A console device that keeps the screen as an 80 x 25 grid in memory: the
// test console and vexbench-run's console both draw the program's screens
// this way and differ only in where their keys come from. A live line is
// written into the grid when the screen is read (any reading method, the
// cursor's included) and before every write, cursor move, blanking and key,
// just as the terminal writes it before it shows the screen: whoever looks
// sees the screen that writing the line at every step would have left.
#pragma once

#include <cstddef>
#include <string>

#include "platform/console_device.h"
#include "platform/screen_grid.h"

class GridConsole : public ConsoleDevice {
  public:
    void move_cursor(int row, int column) override {
        draw_live_line();
        grid_.move_cursor(row, column);
    }
    int cursor_row() const override { return shown().row(); }
    int cursor_column() const override { return shown().column(); }
    void write_text(const char* text, size_t length) override {
        draw_live_line();
        bells_ += grid_.write(text, length);
    }
    void blank_window(int top, int left, int bottom, int right) override {
        draw_live_line();
        grid_.blank(top, left, bottom, right);
    }
    void set_live_line(int row, int column, LiveLine* line) override {
        draw_live_line();
        live_ = LiveLineSpot{row, column, line};
    }

    // Reading the screen.
    std::string row_text(int row) const { return shown().row_text(row); }
    const ScreenGrid& grid() const { return shown(); }
    int bells() const { return bells_; }

  protected:
    // Writes a stale live line into the grid. A look at the screen does
    // this, so it is allowed on a console that is only looked at: the grid
    // then holds what the screen shows.
    void draw_live_line() const {
        char text[live_line_room];
        size_t length = 0;
        if (!live_.take(text, length)) return;
        grid_.move_cursor(live_.row, live_.column);
        grid_.write(text, length);
    }
    const ScreenGrid& shown() const {
        draw_live_line();
        return grid_;
    }
    // The live line's text as it stands now, whether or not it is stale;
    // false when none is installed.
    bool live_text(char (&text)[live_line_room]) const {
        if (live_.line == nullptr) return false;
        live_.line->render(text, sizeof text);
        return true;
    }

  private:
    mutable ScreenGrid grid_;
    mutable LiveLineSpot live_;
    int bells_ = 0;
};
