// Replaced by the widget platform layer.
