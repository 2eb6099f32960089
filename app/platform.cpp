// Real clock and power services (placeholder).
