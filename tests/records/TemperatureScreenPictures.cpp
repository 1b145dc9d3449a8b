// Placeholder until the pictures test is written.
