target_sources (Qelta PRIVATE
)
